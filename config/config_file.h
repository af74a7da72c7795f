// Where the configuration file lives, and the built-in default document that takes
// the place of a missing or unusable one.
#pragma once

#include "config/config_doc.h"

#include <cstddef>

// The default document: 673 characters, no line breaks.
extern const char k_default_config[];

// "<application data>/Wavelume/wavelume.xml", making the "Wavelume" folder; the
// bare "wavelume.xml" (in the current directory) when there is no such folder.
void config_find_path(char* out, std::size_t size);

// Loads the document at `path`; a missing, empty or unusable file (no root "xml"
// with at least one child) gives the default document instead. Nothing is written.
// Throws the out-of-memory failure when no document can be made.
config_doc* config_open(const char* path);

// Saves the document to `path`. A file there that cannot be used as a
// configuration is first moved aside to "<path>.bad", so that the save loses
// nothing of it. False when the document could not be saved.
bool config_save(config_doc* doc, const char* path);

// Disposes of a document from config_open and frees it.
void config_close(config_doc* doc);

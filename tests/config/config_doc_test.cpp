/*
 * Checks the configuration document through its public calls: text is parsed into a tree of nodes,
 * read and changed by dotted paths, and written back as bytes. Many tests save a document, load
 * the result into a second one and compare, since a text may be changed by either direction. The
 * others cover the limits: cut texts, refused markup, a full node store, files too large to load,
 * malformed input and use from two threads. Each test builds its own document, and those that
 * write files work in a temporary folder.
 */
#include "config/config_doc.h"
#include "config/config_file.h"
#include "platform/os.h"
#include "tests/config/config_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

// The saved form puts an element's own text straight after its start tag and a CR LF after each
// child's end tag. The tab after the settings tag is therefore that element's text, not
// indentation.
static const std::string k_six_lines =
    "<xml><folders></folders>\r\n"
    "<files></files>\r\n"
    "<settings>\t<detail>15000</detail>\r\n"
    "<sort>none</sort>\r\n"
    "</settings>\r\n"
    "</xml>\r\n";

// What the default configuration becomes after one save. The sprite order is part of the expected
// bytes.
static const std::string k_default_saved =
    "<xml><folders></folders>\r\n"
    "<files></files>\r\n"
    "<settings>\t<detail>15000</detail>\r\n"
    "<sort>none</sort>\r\n"
    "<start>-1</start>\r\n"
    "<text>$shortname$ taken on $picdate$</text>\r\n"
    "</settings>\r\n"
    "<fluids>\t<fluid><name>Shimmering Pool</name>\r\n"
    "<imagewarp>reflective</imagewarp>\r\n"
    "<border>reflect</border>\r\n"
    "<diffusion>5.000000</diffusion>\r\n"
    "<viscosity>1.000000</viscosity>\r\n"
    "<color>highlights</color>\r\n"
    "<bgcolor>0.000000 0.000000 0.000000</bgcolor>\r\n"
    "<time>30</time>\r\n"
    "<gravity>0.000000</gravity>\r\n"
    "<sprites><sprite>cross</sprite>\r\n"
    "<sprite>flock</sprite>\r\n"
    "<sprite>bubble</sprite>\r\n"
    "<sprite>matrix</sprite>\r\n"
    "<sprite>vert_line</sprite>\r\n"
    "<sprite>horz_line</sprite>\r\n"
    "<sprite>figure8</sprite>\r\n"
    "<sprite>explosions</sprite>\r\n"
    "</sprites>\r\n"
    "</fluid>\r\n"
    "</fluids>\r\n"
    "</xml>\r\n";

// Saving, loading the result and saving again gives the same bytes.
static void expect_round_trip(const std::string& text, const std::string& expected)
{
    // The second document is loaded from the first one's output, so a line break or tab that the
    // loader took for text would show up as extra bytes in the second save.
    temp_folder folder;
    test_doc first(text);
    const std::string once = saved_bytes(&first.doc, folder);
    EXPECT_EQ(once, expected);
    test_doc second(once);
    EXPECT_EQ(saved_bytes(&second.doc, folder), expected);
}

TEST(config_doc, default_document_saves_in_its_line_form)
{
    // Pins the length of the default text, so an edit to it stops the test here before the long
    // byte comparison.
    ASSERT_EQ(std::strlen(k_default_config), 673u);
    expect_round_trip(k_default_config, k_default_saved);
    test_doc doc(k_default_config);
    // The tab is kept as the text of an element that also has children, while the top element has
    // none.
    EXPECT_EQ(doc.get("xml.settings"), "\t");
    EXPECT_EQ(doc.get("xml.fluids"), "\t");
    EXPECT_EQ(doc.get("xml"), "");
    EXPECT_EQ(doc.get("xml.settings.text"), "$shortname$ taken on $picdate$");
    // child_num is answered by counting children; no node of that name is in the default text.
    EXPECT_EQ(doc.get("xml.fluids.fluid[0].sprites.child_num"), "8");
}

TEST(config_doc, six_line_example_built_by_set_text)
{
    test_doc doc;
    ASSERT_TRUE(doc->set_text("xml", ""));
    ASSERT_TRUE(doc->set_text("xml.folders", ""));
    ASSERT_TRUE(doc->set_text("xml.files", ""));
    ASSERT_TRUE(doc->set_text("xml.settings", "\t"));
    ASSERT_TRUE(doc->set_text("xml.settings.detail", "15000"));
    // Writes the same node twice, first as a number and then as text. The expected bytes hold one
    // sort element, so the second call must replace the value and not append a sibling.
    ASSERT_TRUE(doc->set_int("xml.settings.sort", 0));
    ASSERT_TRUE(doc->set_text("xml.settings.sort", "none"));
    temp_folder folder;
    const std::string bytes = saved_bytes(&doc.doc, folder);
    EXPECT_EQ(bytes, k_six_lines);
    expect_round_trip(bytes, k_six_lines);
}

TEST(config_doc, texts_come_back_exactly_as_stored)
{
    // A line feed inside a text must not gain a carriage return at each save.
    temp_folder folder;
    test_doc doc(k_default_config);
    // Mixes a bare line feed, a CR LF pair and trailing white space, each of which a loader or
    // writer could normalise away.
    ASSERT_TRUE(doc->set_text("xml.settings.text", "one\ntwo\r\nthree\t "));
    test_doc again(saved_bytes(&doc.doc, folder));
    EXPECT_EQ(again.get("xml.settings.text"), "one\ntwo\r\nthree\t ");
    const std::string bytes = saved_bytes(&again.doc, folder);
    test_doc third(bytes);
    EXPECT_EQ(saved_bytes(&third.doc, folder), bytes);
    EXPECT_NE(bytes.find("<text>one\ntwo\r\nthree\t </text>\r\n"), std::string::npos);
}

TEST(config_doc, empty_and_missing_documents_read_as_empty)
{
    config_doc doc{};
    // A file that cannot be read leaves an empty document but its name is still remembered, which
    // is what a later save without a path relies on.
    doc.load_file("/nonexistent/wavelume.xml");
    char out[k_config_text_size];
    // The child count of a missing element is an empty text, whereas an element that exists
    // without children answers "0", as checked below.
    EXPECT_STREQ(doc.get_text("xml.child_num", out), "");
    EXPECT_EQ(doc.get_int("xml.child_num"), 0);
    EXPECT_EQ(doc.get_float("xml.settings.detail"), 0.0f);
    EXPECT_STREQ(doc.file_name, "/nonexistent/wavelume.xml");
    doc.dispose();

    test_doc folders("<xml><folders></folders></xml>");
    EXPECT_EQ(folders.get("xml.folders"), "");
    EXPECT_EQ(folders.get("xml.folders.child_num"), "0");
    EXPECT_EQ(folders.get("XML.Folders.CHILD_NUM"), "0");
}

TEST(config_doc, paths_name_index_and_count)
{
    // The leading declaration adds no node, and the fluids are named by their index so that
    // renumbering after a removal can be seen.
    test_doc doc("<?xml version=\"1.0\"?><xml><files><path>a</path><path>b</path><path>c</path></files>"
                 "<settings><detail>15000</detail></settings>"
                 "<fluids><fluid><name>0</name></fluid><fluid><name>1</name><x>y</x></fluid>"
                 "<fluid><name>2</name></fluid></fluids></xml>");
    EXPECT_EQ(doc.get("xml.files.path[1]"), "b");
    // Names match without regard to case, in the path as well as in child_num.
    EXPECT_EQ(doc.get("XML.SETTINGS.Detail"), "15000");
    EXPECT_EQ(doc->get_int("xml.settings.detail"), 15000);
    EXPECT_EQ(doc.get("xml.files.path[5]"), "");
    EXPECT_EQ(doc.get("xml.files.child_num"), "3");

    // An index past the end appends one node, whatever the index.
    ASSERT_TRUE(doc->set_text("xml.files.path[9]", "d"));
    // Index 9 does not leave a gap: the new node becomes number 3, right after the three that were
    // there.
    EXPECT_EQ(doc.get("xml.files.child_num"), "4");
    EXPECT_EQ(doc.get("xml.files.path[3]"), "d");

    // Removal takes the whole subtree and renumbers what follows.
    ASSERT_TRUE(doc->set_text("xml.fluids.fluid[1]", nullptr));
    EXPECT_EQ(doc.get("xml.fluids.child_num"), "2");
    EXPECT_EQ(doc.get("xml.fluids.fluid[1].name"), "2");
    ASSERT_TRUE(doc->set_text("xml.fluids.fluid[1]", nullptr));  // the last one: appending still works
    // Only fluid 0 is left at this point, so index 7 appends number 1. A parent still pointing at
    // the removed last child would lose the new one.
    ASSERT_TRUE(doc->set_text("xml.fluids.fluid[7].name", "new"));
    EXPECT_EQ(doc.get("xml.fluids.fluid[1].name"), "new");

    // Missing nodes are made on the way, at the end of their parent.
    ASSERT_TRUE(doc->set_text("xml.Other.sort", "none"));
    // The three sections of the text plus the newly made Other.
    EXPECT_EQ(doc.get("xml.child_num"), "4");
    EXPECT_EQ(doc.get("xml.other.sort"), "none");

    // child_num is read, never set, though the way to it is made.
    ASSERT_TRUE(doc->set_text("xml.made.child_num", "5"));
    // The call succeeds and makes the parent, but the value 5 is dropped and the count stays that
    // of the real children.
    EXPECT_EQ(doc.get("xml.made.child_num"), "0");
    EXPECT_EQ(doc.get("xml.child_num"), "5");

    // A removal of what is not there changes nothing.
    ASSERT_TRUE(doc->set_text("xml.files.path[8]", nullptr));
    EXPECT_EQ(doc.get("xml.files.child_num"), "4");

    // Paths that name nothing possible.
    EXPECT_FALSE(doc->set_text("other.files", "x"));
    EXPECT_FALSE(doc->set_text("xml.files.path[x]", "x"));
    // The number would fit in a 32-bit integer, but set_text refuses it all the same.
    EXPECT_FALSE(doc->set_text("xml.files.path[1234567890]", "x"));
    EXPECT_EQ(doc.get("xml.files.path[-1]"), "");
    // A name of 256 characters must read as not found.
    EXPECT_EQ(doc.get((std::string("xml.") + std::string(256, 'a')).c_str()), "");
}

TEST(config_doc, attributes_are_first_children_and_save_as_elements)
{
    test_doc doc("<xml><a x=\"1\" y=\"two words\">t<b>u</b></a></xml>");
    EXPECT_EQ(doc.get("xml.a"), "t");
    EXPECT_EQ(doc.get("xml.a.x"), "1");
    EXPECT_EQ(doc.get("xml.a.y"), "two words");
    // Two attributes and the element b. Attributes come first in the order written, so they are
    // numbered before any child element.
    EXPECT_EQ(doc.get("xml.a.child_num"), "3");
    EXPECT_EQ(doc.get("xml.a."), "1");  // a path ending in "." selects the first child
    temp_folder folder;
    // The element's own text comes first, then its children. Once saved, former attributes can no
    // longer be told from elements.
    EXPECT_EQ(saved_bytes(&doc.doc, folder),
              "<xml><a>t<x>1</x>\r\n<y>two words</y>\r\n<b>u</b>\r\n</a>\r\n</xml>\r\n");
}

TEST(config_doc, quoted_texts_lose_their_quotes)
{
    temp_folder folder;
    test_doc doc(k_default_config);
    // Only a text that starts with a quote is affected. On loading, the part between the quotes is
    // kept and the rest, here the date, is dropped.
    ASSERT_TRUE(doc->set_text("xml.settings.text", "\"$shortname$\" on $picdate$"));
    test_doc again(saved_bytes(&doc.doc, folder));
    EXPECT_EQ(again.get("xml.settings.text"), "$shortname$");
}

TEST(config_doc, long_texts_are_cut_without_splitting_a_character)
{
    test_doc doc(k_default_config);
    const std::string long_path = "/" + std::string(300, 'p');
    ASSERT_TRUE(doc->set_text("xml.files.path[0]", long_path.c_str()));
    // The text has 301 bytes; reading returns the first 255, which with the closing zero fill a
    // 256-byte buffer.
    EXPECT_EQ(doc.get("xml.files.path[0]"), long_path.substr(0, 255));

    // 254 ASCII bytes and then a two-byte character: the character does not fit.
    const std::string accented = std::string(254, 'a') + "\xC3\xA9" + "z";
    ASSERT_TRUE(doc->set_text("xml.settings.text", accented.c_str()));
    // The first byte of the accented letter would be the 255th and its second the 256th. Cutting
    // at 255 would leave half a character, so the text ends one byte earlier.
    EXPECT_EQ(doc.get("xml.settings.text"), std::string(254, 'a'));

    // A longer text read from a file is kept whole but read out cut.
    test_doc parsed("<xml><text>" + std::string(400, 'q') + "</text></xml>");
    EXPECT_EQ(parsed.get("xml.text"), std::string(255, 'q'));
    char small[8];
    // The caller's buffer size counts the closing zero, so eight bytes hold seven characters.
    EXPECT_STREQ(parsed->get_text("xml.text", small, sizeof small), "qqqqqqq");
}

TEST(config_doc, a_text_holding_a_markup_character_is_refused)
{
    temp_folder folder;
    test_doc doc(k_default_config);
    const std::string before = saved_bytes(&doc.doc, folder);
    EXPECT_FALSE(doc->set_text("xml.settings.text", "a <b> c"));
    // The element does not exist yet, so the refusal must come before the node is made. The byte
    // comparison below would show an empty one left behind.
    EXPECT_FALSE(doc->set_text("xml.settings.new", "<"));
    EXPECT_EQ(doc.get("xml.settings.text"), "$shortname$ taken on $picdate$");
    EXPECT_EQ(saved_bytes(&doc.doc, folder), before);
    // Only the opening bracket is refused; the other two characters are stored and saved as they
    // are, without escapes.
    EXPECT_TRUE(doc->set_text("xml.settings.text", "a > b & c"));
    test_doc again(saved_bytes(&doc.doc, folder));
    EXPECT_EQ(again.get("xml.settings.text"), "a > b & c");
}

TEST(config_doc, a_full_node_store_refuses_and_keeps_the_document)
{
    temp_folder folder;
    test_doc doc(k_default_config);
    const std::string value(200, 'v');
    int added = 0;
    char key[64];
    for (;;) {
        // The index equals the number of entries so far, which is always one past the end, so each
        // call appends.
        std::snprintf(key, sizeof key, "xml.files.path[%d]", added);
        if (!doc->set_text(key, value.c_str())) break;
        ++added;
        ASSERT_LT(added, 10000) << "the store never filled";
    }
    // Each entry needs a node, a name and a text: about 270 bytes of 512 KB.
    EXPECT_GT(added, 1500);
    // Fill the rest with the smallest entries, until not even one more node fits.
    while (doc->set_text("xml.files.path[99999]", "s")) ++added;
    const std::string before = saved_bytes(&doc.doc, folder);
    // Needs several new nodes. If the store ran out halfway, those already made would have to go
    // again, which the saved bytes and the empty xml.deep confirm.
    EXPECT_FALSE(doc->set_text("xml.deep.er.path", "x"));
    // The present text has 30 characters, so 100 cannot be written in its place and would need new
    // room.
    EXPECT_FALSE(doc->set_text("xml.settings.text", std::string(100, 't').c_str()));
    // Compared as a truth value so that a failure does not print two texts of several hundred
    // kilobytes.
    EXPECT_TRUE(saved_bytes(&doc.doc, folder) == before);
    EXPECT_EQ(doc.get("xml.settings.text"), "$shortname$ taken on $picdate$");
    EXPECT_EQ(doc.get("xml.deep"), "");
    EXPECT_EQ(doc->get_int("xml.files.child_num"), added);

    // What needs no room still works: rewriting in place and removing.
    EXPECT_TRUE(doc->set_text("xml.settings.start", "7"));
    EXPECT_EQ(doc.get("xml.settings.start"), "7");
    EXPECT_TRUE(doc->set_text("xml.files.path[0]", nullptr));
    EXPECT_EQ(doc->get_int("xml.files.child_num"), added - 1);
}

// A file with more nodes than the store holds (some ten or twenty thousand
// pictures listed one by one, as pointers are wide) loads its first part only;
// saving that would cut the file short, styles and all, at the next resume
// position.
TEST(config_doc, a_file_too_large_for_the_store_is_never_saved_over)
{
    temp_folder folder;
    const std::string target = folder / "wavelume.xml";
    std::string text = "<xml><settings><start>-1</start></settings><files>";
    // Divides the whole store by the size of a bare node and adds 100. Even if names and texts
    // took no room, the file would have too many nodes.
    const std::size_t paths = k_node_store_maximum / sizeof(config_node) + 100;
    for (std::size_t i = 0; i < paths; ++i) text += "<path>/p/" + std::to_string(i) + ".jpg</path>";
    text += "</files><fluids><fluid><name>Last</name></fluid></fluids></xml>";
    write_bytes(target, text);

    config_doc doc{};
    // Settings come first in the file and fluids last, so the start value is loaded while the
    // style at the end is what a save would lose.
    doc.load_file(target.c_str());
    EXPECT_TRUE(doc.partial);
    EXPECT_EQ(doc.get_int("xml.settings.start"), -1);
    EXPECT_TRUE(doc.set_int("xml.settings.start", 5));  // rewriting in place still fits
    EXPECT_FALSE(doc.save());
    // The refusal holds for another target as well, since a copy would be just as incomplete.
    EXPECT_FALSE(doc.save((folder / "copy.xml").c_str()));
    EXPECT_TRUE(read_bytes(target) == text) << "the file was written over";
    EXPECT_FALSE(os_file_exists((folder / "copy.xml").c_str()));
    doc.dispose();

    // Loading a text that fits starts whole again, and saves.
    const std::size_t length = std::strlen(k_default_config);
    // Exactly the text's bytes with no closing zero, so load_text has to go by the length it is
    // given.
    char* small = static_cast<char*>(mem_alloc_or_throw(length));
    std::memcpy(small, k_default_config, length);
    config_doc again{};
    // Set by hand to show that loading clears the mark of an earlier cut load; otherwise this
    // document could not be saved.
    again.partial = true;
    again.load_text(small, static_cast<int32_t>(length));
    EXPECT_FALSE(again.partial);
    EXPECT_TRUE(again.save(target.c_str()));
    again.dispose();
}

TEST(config_doc, malformed_input_gives_a_defined_tree)
{
    // Each row gives a text, a path to read and the value expected there. Some texts appear twice
    // to check both the damaged part and what follows it.
    struct malformed_case {
        const char* text;
        const char* path;
        const char* expected;
    };
    const malformed_case cases[] = {
        {"</x><xml><a>1</a></xml>", "xml.a", "1"},                      // end tag with nothing open
        {"<xml><a>1</a></xml></xml></y>", "xml.a", "1"},
        {"<xml><a>1</a></xml><other><a>2</a></other>", "xml.child_num", "1"},  // second top-level element dropped
        {"<xml><a>1</a></xml><xml><a>2</a></xml>", "xml.a", "1"},
        {"<xml><a x>t</a></xml>", "xml.a.x", ""},                         // attribute without "="
        {"<xml><a x>t</a></xml>", "xml.a", "t"},
        {"<xml><a x=1>t</a></xml>", "xml.a.x", ""},                       // value without quotes
        {"<xml><a x=1>t</a></xml>", "xml.a", "t"},
        {"<xml><a x=\"1>t</a></xml>", "xml.a.x", "1>t"},                  // unterminated quote
        {"<xml><a>\"unclosed</a><b>2</b></xml>", "xml.a", "unclosed"},    // a quote never runs into markup
        {"<xml><a>\"unclosed</a><b>2</b></xml>", "xml.b", "2"},
        {"<xml><a>1</a><fo", "xml.fo", ""},                               // unterminated name at the end
        {"<xml><a>1</a><fo", "xml.child_num", "2"},
        {"<xml><a>text to the end", "xml.a", "text to the end"},
        {"<xml><a", "xml.child_num", "1"},
        {"<xml><?pi never ends", "xml", ""},
        {"<", "child_num", "1"},
        {"<?", "child_num", "0"},
        {"plain text", "child_num", "0"},
        {"<xml><><a>1</a></></xml>", "xml.child_num", "1"},
        {"<xml><a  b=\"2\">t</a></xml>", "xml.a.b", "2"},
    };
    for (const malformed_case& c : cases) {
        test_doc doc(c.text);
        EXPECT_EQ(doc.get(c.path), c.expected) << c.text << " / " << c.path;
        temp_folder folder;
        // Whatever tree the bad text gave, its saved form must be well-formed enough to load and
        // save again unchanged.
        const std::string saved = saved_bytes(&doc.doc, folder);
        test_doc again(saved);
        EXPECT_EQ(saved_bytes(&again.doc, folder), saved) << c.text;
    }
}

TEST(config_doc, save_replaces_the_target_through_a_temporary_file)
{
    temp_folder folder;
    const std::string target = folder / "wavelume.xml";
    write_bytes(target, "old");
    config_doc doc{};
    // The old content is plain text without any element, so the document starts empty and only the
    // value set next appears in the output.
    doc.load_file(target.c_str());
    ASSERT_TRUE(doc.set_text("xml.settings.sort", "none"));
    ASSERT_TRUE(doc.save());  // to the file it came from
    EXPECT_EQ(read_bytes(target), "<xml><settings><sort>none</sort>\r\n</settings>\r\n</xml>\r\n");
    // Nothing but the target is left in the folder.
    EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(folder.path), std::filesystem::directory_iterator()));
    // The parent folder does not exist, and the failure has to be reported through the return
    // value.
    EXPECT_FALSE(doc.save((folder / "missing/wavelume.xml").c_str()));
    doc.dispose();

    test_doc from_text(k_default_config);
    EXPECT_FALSE(from_text->save());  // built from text: it has no file of its own
}

TEST(config_doc, the_lock_serialises_a_writer_and_a_reader)
{
    temp_folder folder;
    test_doc doc(k_default_config);
    const std::string file = folder / "w.xml";
    // The thread function is a lambda without captures, so all it needs is passed through one
    // pointer. The record lives on this test's stack, and setting done is the writer's last use of
    // it.
    struct shared {
        config_doc* doc;
        const char* file;
        std::atomic<bool> done;
    } s{&doc.doc, file.c_str(), {false}};
    uint32_t id = 0;
    os_thread* writer = os_thread_start(
        [](void* p) {
            shared* s = static_cast<shared*>(p);
            for (int i = 0; i < 2000; ++i) {
                // Both values have seven digits, so a read that caught a half-written text would
                // give a mixture such as 1234321, which the reader rejects.
                s->doc->set_int("xml.settings.start", i % 2 ? 1234567 : 7654321);
                // Adds and removes the same entry in turn, so nodes are linked and unlinked while
                // the reader walks the tree.
                s->doc->set_text("xml.files.path[0]", i % 2 ? "one" : nullptr);
                // Saves 20 times in the course of the loop, the last time at step 1900.
                if (i % 100 == 0) s->doc->save(s->file);
            }
            s->done = true;
        },
        &s, false, &id);
    ASSERT_NE(writer, nullptr);
    int reads = 0;
    // At least 100 reads are made even if the writer finishes first.
    while (!s.done || reads < 100) {
        const int start = doc->get_int("xml.settings.start");
        // -1 is the default, seen until the writer's first change.
        ASSERT_TRUE(start == -1 || start == 1234567 || start == 7654321) << start;
        const std::string path = doc.get("xml.files.path[0]");
        ASSERT_TRUE(path.empty() || path == "one") << path;
        ++reads;
    }
    os_thread_close(writer);
    test_doc saved(read_bytes(file));
    // The last file saved must still load as a whole document, with the style that stands at its
    // end.
    EXPECT_EQ(saved->get_int("xml.fluids.child_num"), 1);
}

#include "platform/window.h"

#include <gtest/gtest.h>

// No test may stop on a message box waiting for a user.
static int answer_message_box(window_handle, const char*, const char*, uint32_t flags)
{
    return (flags & 0x0Fu) == mb_yes_no ? id_no : id_ok;
}

int main(int argc, char** argv)
{
    window_set_message_box_handler(answer_message_box);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

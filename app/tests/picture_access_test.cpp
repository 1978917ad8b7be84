// Whether a command that needs the active window's picture may have it: the
// one decision every such command takes, whatever kind of window is active
// and whatever work runs in it.
#include "mainwindow/picture_access.h"

#include <gtest/gtest.h>

using PictureAccess::Answer;
using PictureAccess::Facts;
using PictureAccess::WhileWorkRuns;

TEST(PictureAccess, AWindowWhoseWorkRunsIsRefusedAsOneWithoutAnImage) {
    struct Case {
        const char* what;
        Facts facts;  // overview in front, documents open, work runs, image window
        WhileWorkRuns whileWorkRuns;
        Answer expected;
    };
    const Case cases[] = {
        {"an image window", {false, true, false, true}, WhileWorkRuns::Box, Answer::Granted},
        {"an image window, by a key", {false, true, false, true}, WhileWorkRuns::Silence, Answer::Granted},
        {"no image open", {false, false, false, false}, WhileWorkRuns::Box, Answer::Refused},
        {"no image open, by a key", {false, false, false, false}, WhileWorkRuns::Silence, Answer::Refused},
        {"the start overview in front", {true, true, false, false}, WhileWorkRuns::Box, Answer::Nothing},
        {"the start overview alone in front",
         {true, false, false, false},
         WhileWorkRuns::Box,
         Answer::Nothing},
        {"another window in front", {false, true, false, false}, WhileWorkRuns::Box, Answer::Nothing},
        {"a blend whose run goes on", {false, true, true, true}, WhileWorkRuns::Box, Answer::Refused},
        {"a blend whose run goes on, by a key",
         {false, true, true, true},
         WhileWorkRuns::Silence,
         Answer::Nothing},
        {"a merge whose image is being made",
         {false, true, true, false},
         WhileWorkRuns::Box,
         Answer::Refused},
        {"a merge whose image is being made, by a key",
         {false, true, true, false},
         WhileWorkRuns::Silence,
         Answer::Nothing},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PictureAccess::decide(c.facts, c.whileWorkRuns), c.expected) << c.what;
}

#pragma once
// Whether a command that needs the active window's picture may have it.
// Every such command asks the same question, so that a window whose work
// runs (a merge, a blend) answers every command one way: the box a command
// gives where there is no image, or, for the zoom keys, nothing at all.
namespace PictureAccess {

// What the main window finds when a command starts.
struct Facts {
    bool overviewInFront = false;  // the start overview is the active window among others
    bool documentsOpen = false;    // the command's own test for open images
    bool workRuns = false;         // the work of the active window, or of another the command
                                   // needs, runs: its picture is not to be had
    bool imageWindow = false;      // the active window is an image window holding its image
};

enum class Answer {
    Granted,  // the command goes on with the active window
    Refused,  // the command shows its box for no image, and ends
    Nothing,  // the command ends without a word
};

// How a command refuses a window whose work runs: with its box for no
// image, or without a word (keys pressed while the user watches the work).
enum class WhileWorkRuns { Box, Silence };

Answer decide(const Facts& facts, WhileWorkRuns whileWorkRuns);

}  // namespace PictureAccess

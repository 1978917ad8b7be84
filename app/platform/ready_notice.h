#pragma once
// Tells whoever started the program that its start is done, in the notify
// protocol of service managers: NOTIFY_SOCKET names a datagram socket (a
// path, or an abstract name after '@'), and "READY=1" is sent there once. A
// session manager, or a test, then knows that the main window is loaded and
// shown with the files it was given, and that a termination signal is taken
// by the window at once (which saves the settings), instead of guessing a
// time.

namespace vm::platform {

// Takes the socket's name out of the environment, so that the programs
// started later do not report in our place. Call first in main(), before
// any thread starts.
void takeReadyNoticeSocket();

// Sends READY=1 to that socket, once, when the start is done; nothing when
// none was given.
void announceReady();

}  // namespace vm::platform

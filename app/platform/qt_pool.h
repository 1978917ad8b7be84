#pragma once
// Qt's shared thread pool, on which Qt itself converts and scales large
// pictures while the window thread waits for them.

namespace vm::platform {

// Gives Qt's shared pool its threads now and keeps them for the life of the
// program. Qt counts a pool thread it could not start as busy and never runs
// the work it gave it, so a conversion that needed a new thread later (a
// user at the limit of processes) would wait for ever; with the threads made
// here and the pool held to them, later work only goes to threads that
// exist. Where few threads can start, the pool takes fewer and leaves some
// for Qt's later threads. Call once the main window exists (Qt's own
// threads for the desktop are then running) and the program's own workers
// are reserved. Returns the pool's threads; 0
// means no thread could start and no large picture could be shown.
int keepQtPoolThreads();

}  // namespace vm::platform

#pragma once
// Long work of a batch or conversion run while its window stays usable:
// computations on a worker thread with the window's messages handled
// meanwhile, and the result code of an outside program.
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/background_jobs.h"
#include "platform/programs.h"

namespace vm::batch {

// Runs work on a worker thread while the window handles its messages (log,
// Stop, moving the window), and returns its result; inside a run's job, in
// place. The work must not touch widgets.
template <class Work>
auto awaitPumping(Work&& work) -> decltype(work()) {
    using Result = decltype(work());
    if constexpr (std::is_void_v<Result>) {
        vm::platform::runBesideUi(std::forward<Work>(work));
    } else {
        std::optional<Result> result;
        vm::platform::runBesideUi([&] { result.emplace(work()); });
        return std::move(*result);
    }
}

// The result code and the write error the outside programs print.
using vm::platform::programResultCode;
using vm::platform::programWriteError;

}  // namespace vm::batch

#pragma once
// Photograph windows handed over while a long step copies their pixels
// beside them (Form1::handOver): until the copy has ended they refuse to
// close and offer commands no image, so the copy takes each one whole.
// Taken back on the windows' thread, once, at the latest when this ends.
#include <QList>
#include <QPointer>

#include "Form1.h"
#include "platform/background_jobs.h"

class HandedOver {
public:
    HandedOver() = default;
    HandedOver(const HandedOver&) = delete;
    HandedOver& operator=(const HandedOver&) = delete;
    ~HandedOver() { takeBack(); }

    // On the windows' thread.
    void hold(const QList<Form1*>& windows) {
        for (Form1* w : windows) {
            if (!w) continue;
            w->handOver();
            held_ << QPointer<Form1>(w);
        }
    }
    // From any thread.
    void takeBack() noexcept {
        if (held_.isEmpty()) return;
        try {
            vm::platform::onUiThread([this] {
                for (const QPointer<Form1>& w : held_)
                    if (w) w->takeBack();
                held_.clear();
            });
        } catch (...) {
            // The hand-back does not fail; nothing else could be done.
        }
    }

private:
    QList<QPointer<Form1>> held_;
};

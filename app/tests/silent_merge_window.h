#pragma once
// A window for the merge driver that shows nothing, for tests that want the
// merge's result and not its window.
#include <QString>

#include "hdr/merge_driver.h"

class SilentWindow : public vm::hdr::MergeWindow {
public:
    void showForMerge() override {}
    void setStatus(const QString&) override {}
    void setCaption(const QString&) override {}
    void closeAfterFailure() override {}
    QWidget* boxOwner() override { return nullptr; }
};

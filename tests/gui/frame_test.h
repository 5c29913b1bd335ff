// A fresh main window on its menu for every test, with the shared slots empty.
#pragma once

#include "wx_gtest.h"

#include <appstate.h>
#include <mywin.h>
#include <ui/reportlist.h>

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/listctrl.h>
#include <wx/weakref.h>

// Puts the services settings back as they were when it was made (the limits
// are each window's own).
class ServicesKept {
public:
    ~ServicesKept() { g.services = services_; }

private:
    appstate::Services services_ = g.services;
};

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_slots();
        frame = new Mywin(nullptr, "Tessivo Version 1.2. By Corvalen.", hooks);
        ASSERT_TRUE(RunLoopUntil([&] { return wxWindow::FindFocus() == frame->menu; }));
    }
    void TearDown() override {
        if (frame) frame->Destroy();
        RunLoopUntil([&] { return !frame; }, 1000);
        g.frame = nullptr;
        reset_slots();
    }
    static void reset_slots() {
        for (auto* slot : {&g.message, &g.showinfo, &g.summary, &g.share}) slot->store(0);
        g.portable = 0;
        g.userkey = 0;
        g.usertoken = 0;
    }

    // Chooses a main-menu entry as the list's activation would.
    void activate(const char* entry) {
        wxListEvent ev(wxEVT_LIST_ITEM_ACTIVATED, frame->menu->GetId());
        wxListItem item;
        item.SetText(entry);
        ev.SetItem(item);
        frame->menuitems(ev);
    }
    // The button of the current screen with that label, or nullptr.
    wxButton* button(const char* label) const {
        for (wxWindow* c : frame->panel2->GetChildren())
            if (auto* b = wxDynamicCast(c, wxButton); b && b->GetLabel() == label) return b;
        return nullptr;
    }
    // Clicks it as the toolkit would deliver the click.
    void click(const char* label) {
        wxButton* b = button(label);
        ASSERT_NE(nullptr, b) << label;
        wxCommandEvent ev(wxEVT_BUTTON, b->GetId());
        ev.SetEventObject(b);
        b->GetEventHandler()->ProcessEvent(ev);
    }
    // Runs the loop until the current wait screen has handed over: to results,
    // a message, or back to the screen it was started from.
    bool wait_over(long ms = 15000) {
        return RunLoopUntil([&] { return !frame || frame->progress == nullptr; }, ms);
    }
    bool back_on_menu() {
        return RunLoopUntil([&] { return frame->panel->IsShown() && wxWindow::FindFocus() == frame->menu; });
    }

    wxWeakRef<Mywin> frame;
    // What the window made for each test asks of the desktop: set before SetUp.
    tesscore::Hooks hooks;
};

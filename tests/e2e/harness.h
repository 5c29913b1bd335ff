// Runs the real tessivo as a user with a screen reader meets it: its own X
// server with a window manager, the accessibility bus of a private D-Bus
// session, the fake network, keys pressed through XTest, and everything read
// back through AT-SPI.
#pragma once

#include <atspi/atspi.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

typedef struct _XDisplay Display;

namespace e2e {

// An AT-SPI object that releases its reference when it goes.
using Acc = std::shared_ptr<AtspiAccessible>;

std::string name(const Acc& a);
std::string role(const Acc& a);
bool has(const Acc& a, AtspiStateType state);
std::vector<Acc> children(const Acc& a);
Acc parent(const Acc& a);
// The objects an object's relation of that kind points at.
std::vector<Acc> related(const Acc& a, AtspiRelationType kind);

// What a screen reader is told when the focus lands.
struct Focus {
    std::string role, name, screen;  // screen: the nearest named panel around it
    bool operator==(const Focus&) const = default;
};
std::string describe(const Focus& f);

// One run of the program, from a fresh home folder to the end of its process.
class Session {
public:
    // Starts the X server, the window manager, the accessibility bus, the fake
    // network and the program, and waits until the program is on AT-SPI.
    // fakenet_args go to fakenet before the home folder (e.g. "--publish", "1.3/Faster tests").
    // A language ("de") is asked for as a user asks for it, with LANGUAGE, by
    // the program and the screen reader alike; none: English.
    explicit Session(const std::string& case_name, const std::vector<std::string>& fakenet_args = {},
                     const std::string& language = {});
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Presses keys as XTest would from a keyboard: "Return", "Down",
    // "ctrl+c", "alt+b", "shift+Tab".
    void key(const std::string& combo);
    // Types printable ASCII text.
    void type(const std::string& text);

    // Runs until ok() holds or the deadline passes; on false the failure is
    // already recorded with what the screen reader saw instead.
    bool wait_until(const std::function<bool()>& ok, const std::string& what,
                    std::chrono::milliseconds limit = std::chrono::seconds(30));

    // What Orca has said so far, one utterance an entry, as its speech log
    // records them (key echo included: "return", "left alt", "b").
    std::vector<std::string> heard() const;
    // The number of utterances so far: heard_since(mark) reads what comes after.
    size_t mark() const { return heard().size(); }
    std::vector<std::string> heard_since(size_t mark) const;
    // Waits until Orca, after `mark`, has said each of `lines` in this order,
    // other utterances in between allowed. A "*" in a line stands for any
    // text: "Please Wait. * percent." matches "Please Wait. 20 percent.".
    bool wait_heard(size_t mark, const std::vector<std::string>& lines,
                    std::chrono::milliseconds limit = std::chrono::seconds(30));
    // Ends the screen reader as a crash would; the program must not notice.
    void kill_screen_reader();
    // Starts a new screen reader, as a user does after a crash; its words
    // follow the old one's in heard().
    void restart_screen_reader() { start_screen_reader(); }

    // The program's AT-SPI application object.
    const Acc& app() const { return app_; }
    // The first object in the program's tree for which pred holds, or null.
    Acc find(const std::function<bool(const Acc&)>& pred) const;
    // The focused object (for a list, the table itself), or null.
    Acc focused() const;
    Focus focus() const;
    // Waits for the focus to be exactly f.
    bool wait_focus(const Focus& f, std::chrono::milliseconds limit = std::chrono::seconds(30));
    // A top-level window of the program with that role and name, or null.
    Acc window(const std::string& role, const std::string& name) const;
    // The texts of the table's cells, in order.
    static std::vector<std::string> cells(const Acc& table);
    // The text of the table's focused cell (its cursor row), or "".
    static std::string current_cell(const Acc& table);

    // The CLIPBOARD selection as UTF-8, asked of its owner (the program, or
    // the clipboard manager once the program has handed its text over).
    std::optional<std::string> clipboard();
    // Runs a desktop clipboard manager: a program that hands it its clipboard
    // before it ends leaves its text behind.
    void run_clipboard_manager();

    // The program's exit status once it has ended within the limit.
    std::optional<int> wait_exit(std::chrono::milliseconds limit = std::chrono::seconds(30));
    bool running();

    // The scratch home folder that fakenet wrote services.ini into; also the working folder.
    const std::string& home() const { return home_; }
    // The TCP port of fakenet's connect target.
    int ping_port() const { return ping_port_; }
    // Saves the whole screen as a PNG.
    void screenshot(const std::string& path);
    // How many colours the screen shows within the object's extents: a window
    // with its text drawn shows dozens (anti-aliased letters), one left
    // undrawn one or two.
    size_t colours_in(const Acc& a) const;
    // Where the case's screenshots and logs go.
    const std::string& artifacts() const { return artifacts_; }
    // The program's AT-SPI tree, one line per object.
    std::string dump() const;

private:
    pid_t spawn(const std::vector<std::string>& argv, const std::string& log,
                const std::vector<std::string>& env = {});
    void stop(pid_t& pid, std::chrono::milliseconds grace = std::chrono::seconds(10));
    void start_x();
    void start_desktop();
    void start_fakenet(const std::vector<std::string>& args);
    void start_program();
    void start_screen_reader();
    std::vector<std::string> language_env() const;
    std::string artifacts_, home_, language_;
    std::vector<std::string> orca_logs_;  // one a screen-reader run, in order
    pid_t xvfb_ = -1, wm_ = -1, bus_ = -1, orca_ = -1, fakenet_ = -1, app_pid_ = -1;
    int app_status_ = -1;
    int ping_port_ = 0;
    std::string display_;
    Display* dpy_ = nullptr;
    Acc app_;
    std::thread manager_;
    std::atomic<bool> manager_stop_{false};
};

}  // namespace e2e

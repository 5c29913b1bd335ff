/*
 * Drives a desktop program end to end on a private X display. Construction starts Xvfb, a window
 * manager, the accessibility bus, a screen reader, a fake network and finally the program, each
 * building on the display and folders set up before it. Tests then find elements through AT-SPI,
 * press keys through XTest and read speech from the screen reader's debug log. Waits poll until a
 * deadline: at start-up they throw, while waits for speech or for a condition record a test
 * failure. Destruction saves evidence of a failed case first, then stops the processes, with the X
 * server last.
 */
#include "harness.h"

#include <i18n.h>

#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How often a wait looks again; the deadlines are what bound a wait.
constexpr auto poll_interval = 40ms;

// Takes over one reference the caller already holds and releases it when the last copy goes, so
// pass only references that libatspi has handed over. The null check is needed because a shared
// pointer made with a deleter calls it even for null.
Acc own(AtspiAccessible* a) {
    return Acc(a, [](AtspiAccessible* p) {
        if (p) g_object_unref(p);
    });
}

// Copies the string and frees GLib's; null, as from a failed call, becomes an empty string.
std::string take(gchar* s) {
    std::string out = s ? s : "";
    g_free(s);
    return out;
}

// The pointer goes back to null because GLib requires that of an error variable before the next
// call, and the loops below reuse one variable.
void drop(GError*& e) {
    if (e) g_error_free(e);
    e = nullptr;
}

// A variable that is set but empty counts as unset and leaves the path chosen at build time.
std::string artifacts_root() {
    if (const char* dir = std::getenv("TESSIVO_E2E_ARTIFACTS"); dir && *dir) return dir;
    return TESSIVO_E2E_ARTIFACTS;
}

// A file that cannot be opened reads as empty, so the start-up waits can poll a log without
// checking that it exists.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The environment of a child: ours with DISPLAY replaced, minus whatever
// would keep the program off the accessibility bus or its home folder.
std::vector<std::string> child_env(const std::string& display, const std::vector<std::string>& extra) {
    // Each entry includes its equals sign, so the prefix test hits whole names only: "HOME=" drops
    // HOME but would keep a variable called HOMEPAGE.
    static const char* const dropped[] = {"DISPLAY=", "NO_AT_BRIDGE=", "GTK_MODULES=", "HOME=",
                                          "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "WAYLAND_DISPLAY="};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        bool keep = true;
        for (const char* d : dropped)
            if (v.rfind(d, 0) == 0) keep = false;
        if (keep) env.push_back(v);
    }
    // The display is not known yet when Xvfb itself is started, and it then gets no DISPLAY at
    // all.
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    // These come after the filter, so a HOME passed here reaches the child although the inherited
    // one was dropped.
    for (const auto& x : extra) env.push_back(x);
    return env;
}

}  // namespace

// An element can vanish between being listed and being asked. A failed call therefore gives an
// empty name, and callers see an element that matches nothing in particular rather than an error.
std::string name(const Acc& a) {
    if (!a) return "";
    GError* e = nullptr;
    std::string n = take(atspi_accessible_get_name(a.get(), &e));
    drop(e);
    return n;
}

std::string role(const Acc& a) {
    if (!a) return "";
    GError* e = nullptr;
    std::string r = take(atspi_accessible_get_role_name(a.get(), &e));
    drop(e);
    return r;
}

bool has(const Acc& a, AtspiStateType state) {
    if (!a) return false;
    AtspiStateSet* set = atspi_accessible_get_state_set(a.get());
    if (!set) return false;
    const bool yes = atspi_state_set_contains(set, state);
    // The state set is a reference of our own, unlike a plain bit mask, and has to be released
    // after the lookup.
    g_object_unref(set);
    return yes;
}

std::vector<Acc> children(const Acc& a) {
    std::vector<Acc> out;
    if (!a) return out;
    GError* e = nullptr;
    const int n = atspi_accessible_get_child_count(a.get(), &e);
    drop(e);
    // A failed count is not positive, so the loop is skipped. Children that cannot be fetched are
    // left out, which means a position in the result need not be the element's index on the bus.
    for (int i = 0; i < n; ++i) {
        Acc c = own(atspi_accessible_get_child_at_index(a.get(), i, &e));
        drop(e);
        if (c) out.push_back(c);
    }
    return out;
}

Acc parent(const Acc& a) {
    if (!a) return nullptr;
    GError* e = nullptr;
    Acc p = own(atspi_accessible_get_parent(a.get(), &e));
    drop(e);
    return p;
}

std::vector<Acc> related(const Acc& a, AtspiRelationType kind) {
    std::vector<Acc> out;
    if (!a) return out;
    GError* e = nullptr;
    GArray* rels = atspi_accessible_get_relation_set(a.get(), &e);
    drop(e);
    if (!rels) return out;
    for (guint i = 0; i < rels->len; ++i) {
        AtspiRelation* r = g_array_index(rels, AtspiRelation*, i);
        // Fetching a target yields a new reference, which own() takes over, so the targets outlive
        // the relation released below.
        if (atspi_relation_get_relation_type(r) == kind)
            for (int t = 0; t < atspi_relation_get_n_targets(r); ++t) out.push_back(own(atspi_relation_get_target(r, t)));
        g_object_unref(r);
    }
    // This frees the array and its storage but not the relations it pointed to, which is why the
    // loop releases them one by one.
    g_array_free(rels, TRUE);
    return out;
}

std::string describe(const Focus& f) {
    return "[" + f.role + "] '" + f.name + "' on screen '" + f.screen + "'";
}

Session::Session(const std::string& case_name, const std::vector<std::string>& fakenet_args,
                 const std::string& language)
    : language_(language) {
    artifacts_ = artifacts_root() + "/" + case_name;
    // Leftovers of the same case go first, because the waits below search these logs and an old
    // line could satisfy them at once.
    std::filesystem::remove_all(artifacts_);
    std::filesystem::create_directories(artifacts_);
    // mkdtemp writes the final name over the X's, so it needs a writable array and not a string
    // literal.
    char tmpl[] = "/tmp/tessivo-e2e-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("no scratch folder");
    home_ = tmpl;

    // The display comes first because later children receive it in DISPLAY. The accessibility bus
    // must be up before the screen reader and the program connect to it, and the program goes last
    // so that the screen reader and the network are ready when it appears.
    start_x();
    start_desktop();
    start_screen_reader();
    start_fakenet(fakenet_args);
    start_program();
}

// A window manager and the accessibility bus, with libatspi connected to it.
void Session::start_desktop() {
    wm_ = spawn({"openbox", "--sm-disable"}, "openbox.log");
    bus_ = spawn({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}, "at-spi-bus.log");
    // The window manager announces itself on the root window once it manages
    // it, and the accessibility bus publishes its address there.
    for (const char* prop : {"_NET_SUPPORTING_WM_CHECK", "AT_SPI_BUS"}) {
        const Atom atom = XInternAtom(dpy_, prop, False);
        const auto deadline = Clock::now() + 30s;
        for (;;) {
            Atom type = None;
            int format = 0;
            unsigned long n = 0, left = 0;
            unsigned char* data = nullptr;
            // One unit of the property is enough to ask for: only the item count matters here,
            // since a count above zero shows that the property exists.
            XGetWindowProperty(dpy_, DefaultRootWindow(dpy_), atom, 0, 1, False, AnyPropertyType, &type, &format,
                               &n, &left, &data);
            if (data) XFree(data);
            if (n > 0) break;
            if (Clock::now() > deadline) throw std::runtime_error(std::string(prop) + " never appeared on the root window");
            std::this_thread::sleep_for(poll_interval);
        }
    }
    // libatspi finds the bus through DISPLAY and the session bus, once per process.
    setenv("DISPLAY", display_.c_str(), 1);
    static const bool atspi_up = atspi_init() >= 0;
    if (!atspi_up) throw std::runtime_error("AT-SPI could not be initialised");
}

// fakenet for this session's home, once it has said where the ping target listens.
void Session::start_fakenet(const std::vector<std::string>& args) {
    std::vector<std::string> fakenet = {TESSIVO_E2E_FAKENET};
    fakenet.insert(fakenet.end(), args.begin(), args.end());
    fakenet.push_back(home_);
    fakenet_ = spawn(fakenet, "fakenet.log");
    // The group captures the digits after the last colon, so an announced port of 4321 ends up in
    // ping_port_ as the number 4321.
    const std::regex ping_line(R"(ping me at:\s+127\.0\.0\.1:(\d+))");
    const auto net_deadline = Clock::now() + 30s;
    for (std::smatch m;;) {
        // The whole log is read again on each pass, because the child writes it at its own pace
        // and the line may not be there yet.
        const std::string out = slurp(artifacts_ + "/fakenet.log");
        if (std::regex_search(out, m, ping_line)) {
            ping_port_ = std::stoi(m[1]);
            return;
        }
        if (Clock::now() > net_deadline) throw std::runtime_error("fakenet did not start: " + out);
        std::this_thread::sleep_for(poll_interval);
    }
}

// The program, once its application is on the accessibility bus.
void Session::start_program() {
    auto env = language_env();
    env.push_back("HOME=" + home_);
    app_pid_ = spawn({TESSIVO_E2E_PROGRAM}, "tessivo.log", env);
    const auto app_deadline = Clock::now() + 60s;
    while (!app_) {
        // Handles the GLib events that are already waiting, without blocking. Nothing else runs a
        // main loop here, so bus messages for libatspi would otherwise stay unread.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        Acc desktop = own(atspi_get_desktop(0));
        for (const Acc& a : children(desktop)) {
            GError* e = nullptr;
            const pid_t pid = static_cast<pid_t>(atspi_accessible_get_process_id(a.get(), &e));
            drop(e);
            // The process ID identifies the application, so others on the same bus cannot be
            // mistaken for it, whatever their names.
            if (pid == app_pid_) app_ = a;
        }
        if (app_) break;
        // Ending early is reported at once with the program's own output, instead of as a timeout
        // a minute later.
        if (!running()) throw std::runtime_error("tessivo ended at start-up: " + slurp(artifacts_ + "/tessivo.log"));
        if (Clock::now() > app_deadline) throw std::runtime_error("tessivo never appeared on AT-SPI");
        std::this_thread::sleep_for(poll_interval);
    }
}

Session::~Session() {
    // The evidence has to be gathered before anything is stopped: the screenshot needs the X
    // server, and the tree needs the program and the bus.
    const bool failed = ::testing::Test::HasFailure();
    if (failed && dpy_) {
        screenshot(artifacts_ + "/screen.png");
        if (app_ && running()) std::ofstream(artifacts_ + "/tree.txt") << dump();
        std::cerr << "e2e: screenshot, AT-SPI tree and logs are in " << artifacts_ << "\n";
    }
    app_.reset();
    // The clipboard thread has its own connection to the X server. It must be finished before Xvfb
    // stops, because Xlib by default ends the whole process when a connection breaks.
    manager_stop_ = true;
    if (manager_.joinable()) manager_.join();
    // The program is stopped before its log is read below, so warnings from its shutdown are
    // counted as well.
    stop(app_pid_);
    // GLib's critical warnings mark a broken assumption somewhere in the
    // accessibility chain, however well the case went otherwise.
    std::istringstream log(slurp(artifacts_ + "/tessivo.log"));
    for (std::string line; std::getline(log, line);)
        if (line.find("CRITICAL") != std::string::npos) ADD_FAILURE() << "the program's standard error: " << line;
    // Orca sometimes hangs on its way out.
    stop(orca_, 5s);
    stop(fakenet_);
    stop(bus_);
    stop(wm_);
    // Our own connection is closed before the server goes, for the same reason the clipboard
    // thread was joined.
    if (dpy_) XCloseDisplay(dpy_);
    stop(xvfb_);
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
}

pid_t Session::spawn(const std::vector<std::string>& argv, const std::string& log,
                     const std::vector<std::string>& env) {
    // The strings and pointer arrays are built before the fork, which leaves the child little to
    // do before it executes the program. The pointers borrow from argv and envs, so neither may
    // change in between.
    const auto envs = child_env(display_, env);
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& v : envs) envp.push_back(const_cast<char*>(v.c_str()));
    envp.push_back(nullptr);
    const std::string log_path = artifacts_ + "/" + log;
    // Close-on-exec applies to this descriptor only. The copies that dup2 puts on 1 and 2 do not
    // inherit the flag, so the program keeps its log.
    const int out = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A case killed at its time limit takes its X server and program with it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::dup2(out, 1);
        ::dup2(out, 2);
        // Status 126 means that the home folder could not be entered, while 127 below means that
        // the program could not be executed.
        if (::chdir(home_.c_str()) != 0) _exit(126);
        ::execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    ::close(out);
    // This is checked after the log descriptor is closed, so a failed fork does not leave it open.
    if (pid < 0) throw std::runtime_error("fork failed");
    return pid;
}

namespace {

// The utterances of one Orca debug log.
std::vector<std::string> spoken_in(const std::string& path) {
    // The greedy group runs to the last quote that still lets the rest match, so apostrophes
    // survive: SPEECH OUTPUT: 'Don't save' gives Don't save. A trailing part in braces is matched
    // but not kept.
    static const std::regex spoken(R"(SPEECH OUTPUT: '(.*)'\s*(\{.*\})?$)");
    std::vector<std::string> out;
    std::ifstream log(path);
    std::smatch m;
    for (std::string line; std::getline(log, line);) {
        // The plain search comes first and spares the other lines of the log the much slower
        // regular expression.
        if (line.find("SPEECH OUTPUT: '") == std::string::npos || !std::regex_search(line, m, spoken)) continue;
        std::string said = m[1];
        while (!said.empty() && said.back() == ' ') said.pop_back();
        out.push_back(said);
    }
    return out;
}

// What Orca says for msgid in the language: its own catalogue's translation,
// or the English when it has none (Orca's gettext looks at LANGUAGE too).
std::string orca_says(const std::string& language, const std::string& msgid) {
    if (language.empty()) return msgid;
    for (const auto& name : i18n::candidates({language})) {
        const auto mo = i18n::read_mo(slurp("/usr/share/locale/" + name + "/LC_MESSAGES/orca.mo"));
        if (!mo) continue;
        const char* said = mo->find(msgid);
        // The first catalogue that can be read decides. If it lacks the message or has an empty
        // translation, the English is returned without trying the remaining candidates.
        return said && *said ? said : msgid;
    }
    return msgid;
}

}  // namespace

std::vector<std::string> Session::language_env() const {
    if (language_.empty()) return {};
    return {"LANGUAGE=" + language_};
}

// Debian's Orca with speech off (no speech server is started or waited for):
// its debug log still records every utterance. Started and stopped by its own
// PID, never with --replace, which would end every Orca of the user.
void Session::start_screen_reader() {
    // This folder serves as Orca's HOME and its settings folder. It lies inside home_, so it is
    // removed together with it.
    const std::string settings = home_ + "/.orca";
    std::filesystem::create_directories(settings);
    std::ofstream(settings + "/user-settings.conf") << R"({
    "general": {"speechServerFactory": "", "enableSpeech": true, "firstStart": false},
    "profiles": {"default": {"profile": ["Default", "default"]}},
    "pronunciations": {},
    "keybindings": {}
})";
    // Each start gets its own number, so a second screen reader writes orca-2.log and leaves
    // orca-1.log as it was.
    const std::string n = std::to_string(orca_logs_.size() + 1);
    const std::string log = artifacts_ + "/orca-" + n + ".log";
    auto env = language_env();
    env.push_back("HOME=" + settings);
    // The .log file holds the debug output with the utterances, while the .out file collects
    // standard output and standard error and is quoted when the start fails.
    orca_ = spawn({"/usr/bin/python3", TESSIVO_E2E_ORCA, "-u", settings, "--debug-file", log}, "orca-" + n + ".out",
                  env);
    orca_logs_.push_back(log);
    const std::string on = orca_says(language_, "Screen reader on.");
    const auto deadline = Clock::now() + 60s;
    // The first utterance must be the greeting in the session's language. Once it is in the log,
    // the screen reader is speaking and later utterances can be expected there too.
    while (spoken_in(log).empty() || spoken_in(log).front() != on) {
        int status = 0;
        if (::waitpid(orca_, &status, WNOHANG) == orca_) {
            // waitpid has just reaped the process, so its ID must be forgotten: the system may
            // give it to another process, which stop() would then signal.
            orca_ = -1;
            throw std::runtime_error("Orca ended at start-up: " + slurp(artifacts_ + "/orca-" + n + ".out"));
        }
        if (Clock::now() > deadline) throw std::runtime_error("Orca never said it was on");
        std::this_thread::sleep_for(poll_interval);
    }
}

// Joins the logs in the order the screen readers were started. A count taken before a restart
// therefore still marks the same place afterwards.
std::vector<std::string> Session::heard() const {
    std::vector<std::string> out;
    for (const auto& log : orca_logs_) {
        const auto said = spoken_in(log);
        out.insert(out.end(), said.begin(), said.end());
    }
    return out;
}

std::vector<std::string> Session::heard_since(size_t from) const {
    const auto all = heard();
    // A start beyond the end is cut back to the end and gives an empty list instead of an invalid
    // range.
    return {all.begin() + static_cast<long>(std::min(from, all.size())), all.end()};
}

namespace {

// Looks for the lines as a subsequence: other utterances may come in between, and one utterance
// satisfies at most one line. Hearing a, x, b fulfils the lines a, b, but hearing b, a does not.
// An empty list is fulfilled at once.
bool said_in_order(const std::vector<std::string>& said, const std::vector<std::string>& lines) {
    size_t next = 0;
    for (const auto& u : said) {
        if (next == lines.size()) break;
        const std::string& want = lines[next];
        // The first star stands for any text, even none, and a later star is taken literally. The
        // length check keeps the two ends from overlapping: "ab*ba" needs at least four
        // characters, so "aba" does not match although it starts with "ab" and ends with "ba".
        const size_t star = want.find('*');
        if (star == std::string::npos ? u == want
                                      : u.size() >= want.size() - 1 && u.starts_with(want.substr(0, star)) &&
                                            u.ends_with(want.substr(star + 1)))
            ++next;
    }
    return next == lines.size();
}

std::string quoted_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += "\n    \"" + l + "\"";
    return out;
}

}  // namespace

// Pass as from the size of heard() before the action, so that earlier speech cannot satisfy the
// wait. A timeout records a failure and returns false without throwing, which leaves it to the
// caller whether to go on.
bool Session::wait_heard(size_t from, const std::vector<std::string>& lines, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        const auto said = heard_since(from);
        if (said_in_order(said, lines)) return true;
        if (Clock::now() > deadline) {
            ADD_FAILURE() << "Orca did not say, in this order:" << quoted_lines(lines) << "\nit said:"
                          << quoted_lines(said);
            return false;
        }
        std::this_thread::sleep_for(poll_interval);
    }
}

// SIGKILL cannot be caught, so Orca gets no chance to say or tidy up anything. Its log stays in
// orca_logs_, and start_screen_reader can be called again afterwards.
void Session::kill_screen_reader() {
    if (orca_ <= 0) return;
    ::kill(orca_, SIGKILL);
    ::waitpid(orca_, nullptr, 0);
    orca_ = -1;
}

void Session::start_x() {
    int fds[2];
    // The pipe is made without close-on-exec, because Xvfb has to inherit the write end whose
    // number it is given.
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    // Xvfb picks a free display itself and says which: two runs never race for one.
    xvfb_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                   "-noreset"},
                  "xvfb.log");
    ::close(fds[1]);
    // With our copy of the write end closed, an Xvfb that dies shows up as the end of the pipe and
    // not as thirty seconds of silence.
    std::string number;
    const auto deadline = Clock::now() + 30s;
    for (char c = 0; Clock::now() < deadline;) {
        pollfd p{fds[0], POLLIN, 0};
        // The short timeout returns control to the loop, which is where the deadline is checked.
        if (::poll(&p, 1, 200) <= 0) continue;
        // The number arrives as digits ended by a newline, so "99" followed by a newline makes the
        // display ":99". An end or error before any digit leaves the string empty, which is
        // reported below.
        if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    ::close(fds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not start: " + slurp(artifacts_ + "/xvfb.log"));
    display_ = ":" + number;
    dpy_ = XOpenDisplay(display_.c_str());
    if (!dpy_) throw std::runtime_error("cannot open " + display_);
    int ev = 0, err = 0, major = 0, minor = 0;
    // key() sends its events through XTest, so a server without the extension is refused here and
    // not at the first key press.
    if (!XTestQueryExtension(dpy_, &ev, &err, &major, &minor)) throw std::runtime_error("no XTest on " + display_);
}

void Session::stop(pid_t& pid, std::chrono::milliseconds grace) {
    if (pid <= 0) return;
    // running() has already reaped the program in this case. Its process ID may belong to another
    // process by now, so nothing is signalled.
    if (pid == app_pid_ && app_status_ >= 0) {
        pid = -1;
        return;
    }
    ::kill(pid, SIGTERM);
    const auto deadline = Clock::now() + grace;
    int status = 0;
    // Zero means that the child is still running. Any other result ends the loop, including an
    // error because there is no such child.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    // The caller's own variable is cleared through the reference, so stopping the same process
    // again does nothing.
    pid = -1;
}

// Reaps the program when it has ended and keeps the result in app_status_, where a negative value
// means that no end has been seen. A child can be reaped only once, so later calls answer from
// that field.
bool Session::running() {
    if (app_pid_ <= 0 || app_status_ >= 0) return false;
    int status = 0;
    if (::waitpid(app_pid_, &status, WNOHANG) == app_pid_) {
        // Uses the shell's convention for signals: a program ended by SIGSEGV, signal 11, gets
        // 139.
        app_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return true;
}

std::optional<int> Session::wait_exit(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (running()) {
        // No value means that the program was still running at the deadline; it is left running.
        if (Clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(poll_interval);
    }
    return app_status_;
}

namespace {

KeySym keysym_of(const std::string& k) {
    // X numbers the printable Latin-1 characters by their codes, so "a" is keysym 0x61. Longer
    // names, such as "Return", are looked up by Xlib.
    if (k.size() == 1) return static_cast<unsigned char>(k[0]);
    const KeySym ks = XStringToKeysym(k.c_str());
    if (ks == NoSymbol) throw std::invalid_argument("no key named " + k);
    return ks;
}

}  // namespace

void Session::key(const std::string& combo) {
    std::vector<KeySym> mods;
    std::string rest = combo;
    // A plus sign at the very end is the key itself and not a separator. "ctrl++" gives the
    // modifier ctrl and the key "+", and a lone "+" has no modifier.
    for (size_t plus; (plus = rest.find('+')) != std::string::npos && plus + 1 < rest.size();) {
        const std::string mod = rest.substr(0, plus);
        rest = rest.substr(plus + 1);
        if (mod == "ctrl") mods.push_back(XK_Control_L);
        else if (mod == "alt") mods.push_back(XK_Alt_L);
        else if (mod == "shift") mods.push_back(XK_Shift_L);
        else throw std::invalid_argument("no modifier named " + mod);
    }
    const KeySym ks = keysym_of(rest);
    // Names and key codes are checked before the first event is sent, so a combination refused
    // here leaves no modifier held down.
    const KeyCode kc = XKeysymToKeycode(dpy_, ks);
    if (!kc) throw std::invalid_argument("no key code for " + rest);
    // A character that needs Shift on this keymap gets it.
    if (XkbKeycodeToKeysym(dpy_, kc, 0, 0) != ks && XkbKeycodeToKeysym(dpy_, kc, 0, 1) == ks)
        mods.push_back(XK_Shift_L);
    // The modifiers go down before the key and come up after it in reverse order, as on a real
    // keyboard. A modifier left pressed would change each key sent after it.
    for (KeySym m : mods) XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, m), True, CurrentTime);
    XTestFakeKeyEvent(dpy_, kc, True, CurrentTime);
    XTestFakeKeyEvent(dpy_, kc, False, CurrentTime);
    for (auto m = mods.rbegin(); m != mods.rend(); ++m)
        XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, *m), False, CurrentTime);
    // The server has processed the events when this returns, but the program may not have reacted
    // yet, so callers still need to wait for the effect.
    XSync(dpy_, False);
}

void Session::type(const std::string& text) {
    // Each byte becomes one key press, so this suits text whose characters take a single byte. A
    // character without a key code on the keymap makes key() throw.
    for (char c : text) key(std::string(1, c));
}

// Calls ok at least once, even with a limit of zero, and possibly twice in one pass, so it should
// only look and not act. The name in what is used only for the failure message.
bool Session::wait_until(const std::function<bool()>& ok, const std::string& what, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        // Events that would refresh libatspi's cache are only read between polls.
        if (app_) atspi_accessible_clear_cache(app_.get());
        if (ok()) return true;
        if (!running()) {
            // It may have ended just after the check, and the end be what was waited for.
            if (ok()) return true;
            ADD_FAILURE() << "tessivo ended (status " << app_status_ << ") while waiting for " << what;
            return false;
        }
        if (Clock::now() > deadline) {
            // Naming the current focus shows where the program actually was when the wait ran out.
            ADD_FAILURE() << "timed out waiting for " << what << "; the focus is on " << describe(focus());
            return false;
        }
        std::this_thread::sleep_for(poll_interval);
    }
}

// Searches depth first and returns the first match, testing an element before its descendants. The
// application element itself is not tested, and null means that nothing matched.
Acc Session::find(const std::function<bool(const Acc&)>& pred) const {
    std::function<Acc(const Acc&, int)> walk = [&](const Acc& a, int depth) -> Acc {
        // The limit bounds the recursion, which would otherwise not end if the reported tree led
        // back into itself.
        if (depth > 40) return nullptr;
        for (const Acc& c : children(a)) {
            if (pred(c)) return c;
            if (Acc hit = walk(c, depth + 1)) return hit;
        }
        return nullptr;
    };
    return walk(app_, 0);
}

Acc Session::focused() const {
    // Both states are required, so an element that is marked focused but is not showing is passed
    // over.
    return find([](const Acc& a) { return has(a, ATSPI_STATE_FOCUSED) && has(a, ATSPI_STATE_SHOWING); });
}

Focus Session::focus() const {
    Focus f;
    Acc a = focused();
    if (!a) return f;
    f.role = role(a);
    f.name = name(a);
    // Climbs from the focused element towards the application and takes the nearest panel that has
    // a name. Unnamed panels are skipped, and the screen stays empty if there is no named one.
    for (Acc p = parent(a); p && p.get() != app_.get(); p = parent(p)) {
        if (role(p) == "panel" && !name(p).empty()) {
            f.screen = name(p);
            break;
        }
    }
    return f;
}

bool Session::wait_focus(const Focus& f, std::chrono::milliseconds limit) {
    // The role, the name and the screen are compared afresh on each poll, so a focus that only
    // passes through other elements does not end the wait.
    return wait_until([&] { return focus() == f; }, "the focus on " + describe(f), limit);
}

Acc Session::window(const std::string& r, const std::string& n) const {
    // Only the application's direct children are looked at, so a nested element of the same role
    // and name is not found.
    for (const Acc& w : children(app_))
        if (role(w) == r && name(w) == n) return w;
    return nullptr;
}

std::vector<std::string> Session::cells(const Acc& table) {
    std::vector<std::string> out;
    // Other children, whose role is not a table cell, are left out, so positions here count cells
    // only.
    for (const Acc& c : children(table))
        if (role(c) == "table cell") out.push_back(name(c));
    return out;
}

std::string Session::current_cell(const Acc& table) {
    // GTK marks the cursor cell focused only after an arrow key; in a
    // single-choice list the cursor row is also the one selected.
    std::string selected;
    for (const Acc& c : children(table)) {
        if (role(c) != "table cell") continue;
        if (has(c, ATSPI_STATE_FOCUSED)) return name(c);
        // Only the first selected cell is remembered, and only as a fallback: a focused cell found
        // later still wins through the return above.
        if (selected.empty() && has(c, ATSPI_STATE_SELECTED)) selected = name(c);
    }
    return selected;
}

// Asks the CLIPBOARD's owner for its text as any pasting program would. There is no value if
// nobody owns it, if the owner refuses UTF-8 text or if no answer comes in ten seconds.
std::optional<std::string> Session::clipboard() {
    // The window is never mapped. It exists so that the owner has a place to put the text and an
    // address to notify.
    const Window w = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
    const Atom clip = XInternAtom(dpy_, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(dpy_, "UTF8_STRING", False);
    const Atom prop = XInternAtom(dpy_, "TESSIVO_E2E_PASTE", False);
    XConvertSelection(dpy_, clip, utf8, prop, w, CurrentTime);
    XFlush(dpy_);
    std::optional<std::string> out;
    const auto deadline = Clock::now() + 10s;
    for (bool answered = false; !answered && Clock::now() < deadline;) {
        while (XPending(dpy_)) {
            XEvent ev;
            XNextEvent(dpy_, &ev);
            // Other events that arrive on this connection meanwhile are discarded.
            if (ev.type != SelectionNotify || ev.xselection.requestor != w) continue;
            answered = true;
            // No property means a refusal or a missing owner. That counts as an answer, so the
            // outer loop ends without using up its time.
            if (ev.xselection.property == None) break;
            Atom type = None;
            int format = 0;
            unsigned long n = 0, left = 0;
            unsigned char* data = nullptr;
            // The length is counted in units of four bytes, so this asks for the whole text. True
            // deletes the property once it has been read to the end.
            XGetWindowProperty(dpy_, w, prop, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format, &n, &left, &data);
            if (data) {
                out = std::string(reinterpret_cast<char*>(data), n);
                XFree(data);
            }
        }
        if (!answered) std::this_thread::sleep_for(poll_interval);
    }
    XDestroyWindow(dpy_, w);
    return out;
}

namespace {

// The reply repeats the request's selection, target and time so that the requestor can tell which
// request it belongs to. A property of None means that the request is refused; otherwise the data
// must already be stored in that property.
void answer(Display* d, const XSelectionRequestEvent& r, Atom property) {
    XEvent n{};
    n.xselection.type = SelectionNotify;
    n.xselection.display = d;
    n.xselection.requestor = r.requestor;
    n.xselection.selection = r.selection;
    n.xselection.target = r.target;
    n.xselection.property = property;
    n.xselection.time = r.time;
    XSendEvent(d, r.requestor, False, 0, &n);
    // Xlib buffers requests, and the clipboard thread goes to sleep in poll afterwards, so an
    // unflushed reply could stay behind.
    XFlush(d);
}

// The clipboard manager's side of the conversation, one event at a time.
class ClipboardManager {
public:
    ClipboardManager(Display* d, Window w, Atom manager)
        : d_(d), w_(w), manager_(manager), clip_(XInternAtom(d, "CLIPBOARD", False)),
          save_(XInternAtom(d, "SAVE_TARGETS", False)), utf8_(XInternAtom(d, "UTF8_STRING", False)),
          targets_(XInternAtom(d, "TARGETS", False)), kept_prop_(XInternAtom(d, "TESSIVO_E2E_KEPT", False)) {}

    void handle(const XEvent& ev) {
        if (ev.type == SelectionRequest) {
            request(ev.xselectionrequest);
        } else if (ev.type == SelectionClear && ev.xselectionclear.selection == clip_ && kept_ &&
                   XGetSelectionOwner(d_, clip_) == None) {
            // The program let go of the CLIPBOARD on its way out: keep serving it.
            XSetSelectionOwner(d_, clip_, w_, CurrentTime);
            XFlush(d_);
        } else if (ev.type == SelectionNotify && ev.xselection.requestor == w_ && saving_) {
            take_text(ev.xselection);
        }
    }

private:
    void request(const XSelectionRequestEvent& r) {
        if (r.selection == manager_ && r.target == save_) {
            // The request is not answered yet. It is kept until the owner's text arrives as a
            // SelectionNotify, when take_text() sends the reply.
            saving_ = r;
            XConvertSelection(d_, clip_, utf8_, kept_prop_, w_, r.time);
            XFlush(d_);
        } else if (r.selection == clip_ && kept_ && r.target == targets_) {
            // Xlib takes items of format 32 as longs, which is what an Atom is, so the array can
            // be passed directly with a count of two.
            Atom list[] = {targets_, utf8_};
            XChangeProperty(d_, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(list), 2);
            answer(d_, r, r.property);
        } else if (r.selection == clip_ && kept_ && r.target == utf8_) {
            XChangeProperty(d_, r.requestor, r.property, utf8_, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(kept_->data()), static_cast<int>(kept_->size()));
            answer(d_, r, r.property);
        } else {
            // Other targets, and requests made while no text is held, are refused explicitly so
            // that the requestor need not wait for its own timeout.
            answer(d_, r, None);
        }
    }

    // The CLIPBOARD's text has come for the SAVE_TARGETS request: keep it, own the CLIPBOARD, confirm.
    void take_text(const XSelectionEvent& e) {
        if (e.property != None) {
            Atom type = None;
            int format = 0;
            unsigned long n = 0, left = 0;
            unsigned char* data = nullptr;
            XGetWindowProperty(d_, w_, kept_prop_, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format, &n, &left,
                               &data);
            if (data) {
                kept_ = std::string(reinterpret_cast<char*>(data), n);
                XFree(data);
                // Ownership is taken before the confirmation below, because the program may exit
                // as soon as it has its answer and the text must have an owner by then.
                XSetSelectionOwner(d_, clip_, w_, CurrentTime);
            }
        }
        answer(d_, *saving_, kept_ ? saving_->property : None);
        saving_.reset();
    }

    Display* d_;
    Window w_;
    Atom manager_, clip_, save_, utf8_, targets_, kept_prop_;
    // Set from the SAVE_TARGETS request until its reply; a SelectionNotify that comes while it is
    // empty is ignored.
    std::optional<XSelectionRequestEvent> saving_;
    // Empty until a first text has been saved, and until then requests for the CLIPBOARD are
    // refused.
    std::optional<std::string> kept_;
};

}  // namespace

// The freedesktop clipboard-manager protocol, for text: it owns
// CLIPBOARD_MANAGER; asked for SAVE_TARGETS it fetches the CLIPBOARD's text
// from its owner, takes the CLIPBOARD over and confirms; then it serves the text.
void Session::run_clipboard_manager() {
    // The thread gets a connection of its own, so it shares neither Xlib's state nor the event
    // queue with the tests, which use dpy_.
    Display* d = XOpenDisplay(display_.c_str());
    if (!d) throw std::runtime_error("cannot open " + display_);
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    const Atom manager = XInternAtom(d, "CLIPBOARD_MANAGER", False);
    XSetSelectionOwner(d, manager, w, CurrentTime);
    XSync(d, False);
    // Ownership is confirmed before the thread starts. A failure is thrown to the caller, and on
    // return the program can already find a manager.
    if (XGetSelectionOwner(d, manager) != w) throw std::runtime_error("could not become the clipboard manager");
    manager_ = std::thread([this, d, w, manager] {
        ClipboardManager keeper(d, w, manager);
        while (!manager_stop_) {
            // Events that Xlib has already read into its queue no longer wake poll, so the queue
            // is emptied before each sleep. The timeout of 20 ms bounds how long a stop request
            // goes unnoticed.
            while (XPending(d)) {
                XEvent ev;
                XNextEvent(d, &ev);
                keeper.handle(ev);
            }
            pollfd p{ConnectionNumber(d), POLLIN, 0};
            ::poll(&p, 1, 20);
        }
        XCloseDisplay(d);
    });
}

void Session::screenshot(const std::string& path) {
    const Window root = DefaultRootWindow(dpy_);
    XWindowAttributes attrs;
    XGetWindowAttributes(dpy_, root, &attrs);
    XImage* img = XGetImage(dpy_, root, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
    if (!img) return;
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, attrs.width, attrs.height);
    guchar* px = gdk_pixbuf_get_pixels(pb);
    const int stride = gdk_pixbuf_get_rowstride(pb);
    for (int y = 0; y < attrs.height; ++y)
        for (int x = 0; x < attrs.width; ++x) {
            const unsigned long p = XGetPixel(img, x, y);
            // Rows of a pixbuf can be padded, so a row starts at a multiple of the stride and not
            // of three times the width.
            guchar* o = px + y * stride + x * 3;
            // On the 24-bit screen that start_x asks for, red is in the high byte: 0xff8000
            // becomes 255, 128, 0.
            o[0] = (p >> 16) & 0xff;
            o[1] = (p >> 8) & 0xff;
            o[2] = p & 0xff;
        }
    gdk_pixbuf_save(pb, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(pb);
    XDestroyImage(img);
}

// Counts the distinct pixel values in the element's rectangle, so an area of one flat colour gives
// 1. The pixels come from the root window and include whatever covers the element. Zero means that
// there was nothing to measure.
size_t Session::colours_in(const Acc& a) const {
    AtspiComponent* c = atspi_accessible_get_component_iface(a.get());
    if (!c) return 0;
    GError* err = nullptr;
    AtspiRect* r = atspi_component_get_extents(c, ATSPI_COORD_TYPE_SCREEN, &err);
    g_object_unref(c);
    if (!r) {
        g_clear_error(&err);
        return 0;
    }
    const Window root = DefaultRootWindow(dpy_);
    XWindowAttributes attrs;
    XGetWindowAttributes(dpy_, root, &attrs);
    // The rectangle is cut to the screen because XGetImage fails for an area that reaches outside
    // it. An element at x = -10 that is 50 wide is read from 0 to 40.
    const int x0 = std::max(0, r->x), y0 = std::max(0, r->y);
    const int x1 = std::min(attrs.width, r->x + r->width), y1 = std::min(attrs.height, r->y + r->height);
    g_free(r);
    // An element that lies entirely off the screen, or has no size, leaves nothing after the cut.
    if (x1 <= x0 || y1 <= y0) return 0;
    XImage* img = XGetImage(dpy_, root, x0, y0, x1 - x0, y1 - y0, AllPlanes, ZPixmap);
    if (!img) return 0;
    std::set<unsigned long> seen;
    for (int y = 0; y < y1 - y0; ++y)
        for (int x = 0; x < x1 - x0; ++x) seen.insert(XGetPixel(img, x, y));
    XDestroyImage(img);
    return seen.size();
}

// Writes one line per element, indented by two spaces per level, with the states that the searches
// here rely on. The walk starts at the application itself and has the same depth limit as find(),
// so an element missing here was out of its reach too.
std::string Session::dump() const {
    std::ostringstream out;
    std::function<void(const Acc&, int)> walk = [&](const Acc& a, int depth) {
        if (depth > 40) return;
        out << std::string(depth * 2, ' ') << "[" << role(a) << "] '" << name(a) << "'"
            << (has(a, ATSPI_STATE_FOCUSED) ? " focused" : "") << (has(a, ATSPI_STATE_FOCUSABLE) ? " focusable" : "")
            << (has(a, ATSPI_STATE_SHOWING) ? " showing" : "") << (has(a, ATSPI_STATE_SELECTED) ? " selected" : "")
            << (has(a, ATSPI_STATE_CHECKED) ? " checked" : "") << "\n";
        for (const Acc& c : children(a)) walk(c, depth + 1);
    };
    walk(app_, 0);
    return out.str();
}

}  // namespace e2e

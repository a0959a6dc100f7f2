#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>
#include <QSettings>
#include <algorithm>
#include <array>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <clocale>
#include <execinfo.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// A test that crashes says which test it was and where: the run's log is often all there is of
// a crash on another machine. The handler writes with write(2) from buffers made in advance.
char crashedTest[512] = "(no test had started)";

[[maybe_unused]] void say(const char *text)
{
    const ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

[[maybe_unused]] void onFatalSignal(int signal)
{
    // The test's own lines may still sit in stdout's buffer.
    std::fflush(stdout);
    say("\n*** Fatal signal ");
    say(signal == SIGSEGV   ? "SIGSEGV"
        : signal == SIGBUS  ? "SIGBUS"
        : signal == SIGFPE  ? "SIGFPE"
        : signal == SIGILL  ? "SIGILL"
                            : "SIGABRT");
    say(" in ");
    say(crashedTest);
    say(", the stack:\n");
    std::array<void *, 64> frames{};
    backtrace_symbols_fd(frames.data(), backtrace(frames.data(), int(frames.size())), STDERR_FILENO);
    // The handler was reset on entry: the signal now ends the process as it would have.
    ::raise(signal);
}

void reportCrashes()
{
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) // theirs says more
    // Its own stack, so that a stack overflow is reported too.
    static std::array<char, 64 * 1024> stack;
    stack_t alternate{};
    alternate.ss_sp = stack.data();
    alternate.ss_size = stack.size();
    ::sigaltstack(&alternate, nullptr);
    // backtrace() loads what it needs on its first call: made here, not in the handler.
    std::array<void *, 4> warmUp{};
    backtrace(warmUp.data(), int(warmUp.size()));
    struct sigaction action{};
    action.sa_handler = onFatalSignal;
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        ::sigaction(signal, &action, nullptr);
#endif
}

class NameTheRunningTest : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo &info) override
    {
        std::snprintf(crashedTest, sizeof crashedTest, "%s.%s", info.test_suite_name(), info.name());
    }
    void OnTestEnd(const ::testing::TestInfo &info) override
    {
        std::snprintf(crashedTest, sizeof crashedTest, "the end of %s.%s", info.test_suite_name(),
                      info.name());
    }
};

// Decodes the octal escapes of a mount table field ("\040" for a space).
std::string decodeMountField(const std::string &field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && std::isdigit(static_cast<unsigned char>(field[i + 1]))) {
            out += char(std::stoi(field.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

bool isUnder(const std::string &path, const std::string &folder)
{
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              (folder.back() == '/' || path[folder.size()] == '/'));
}

// In the program's own mount namespace, takes away the volumes the machine has mounted that the
// application would show as drives or cards: those with a Garmin folder at their root and the
// desktop's removable media under /media and /run/media. A developer's Garmin plugged in then
// shows in no test; the tests see only the volumes they make. The host keeps its mounts.
void hideHostVolumes()
{
    std::ifstream table("/proc/self/mountinfo");
    std::vector<std::string> hide;
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint;
        if (!(fields >> id >> parent >> device >> root >> mountPoint))
            continue;
        mountPoint = decodeMountField(mountPoint);
        if (mountPoint == "/")
            continue;
        std::error_code error;
        const bool garmin = std::filesystem::exists(std::filesystem::path(mountPoint) / "Garmin", error);
        if (garmin || isUnder(mountPoint, "/media") || isUnder(mountPoint, "/run/media"))
            hide.push_back(mountPoint);
    }
    // Never what the tests run from or read.
    std::vector<std::string> needed{std::filesystem::current_path().string(), FQ_TEST_DATA_DIR};
    std::error_code error;
    needed.push_back(std::filesystem::canonical("/proc/self/exe", error).string());
    // Deepest first, so that a volume mounted inside another goes before it.
    std::sort(hide.begin(), hide.end(), [](const std::string &a, const std::string &b) { return a.size() > b.size(); });
    for (const std::string &mountPoint : hide) {
        if (std::any_of(needed.begin(), needed.end(), [&](const std::string &path) { return isUnder(path, mountPoint); }))
            continue;
        ::umount2(mountPoint.c_str(), MNT_DETACH);
    }
}

} // namespace

// Tests run under a German locale on purpose: Qt applies the user's locale to the C library
// at start-up, and any file, URL or protocol number written with a decimal comma is a bug.
int main(int argc, char **argv)
{
    // Where a test may mount file systems (root), the program takes a mount namespace of its own
    // before any thread starts (a namespace is per thread), so that the volumes it mounts never
    // show up as drives in a test that runs beside it, nor theirs in it.
    // The machine's own drives and cards are hidden there once; a second launch that a test
    // starts inherits the namespace, with the volumes that test made, and keeps them.
    if (::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
        ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        !qEnvironmentVariableIsSet("FQ_TEST_HOST_VOLUMES_HIDDEN")) {
        hideHostVolumes();
        qputenv("FQ_TEST_HOST_VOLUMES_HIDDEN", "1");
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("FQ_TEST_DATA"))
        qputenv("FQ_TEST_DATA", FQ_TEST_DATA_DIR);
    qputenv("LC_ALL", "de_DE.UTF-8");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("com.fernquarry.app-tests");
    QCoreApplication::setApplicationName("fernquarry-tests");
    {
        // Tests that drive a main window start as a returning user: the first-run sheets (key
        // onboarding, task launcher) would sit over every window. Tests of those sheets remove these.
        QSettings settings;
        settings.setValue("didShowKeyOnboarding", true);
        settings.setValue("hideTaskLauncherOnStart", true);
        // Every map a test shows asks a closed port on this machine for its tiles: no test
        // reaches a real tile server, and none waits on one. Tests of tiles serve their own.
        settings.setValue("mapTileURLTemplate", "http://127.0.0.1:9/{z}/{x}/{y}.png");
        settings.setValue("maptilerBaseURL", "http://127.0.0.1:9");
    }
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    // Lines a test prints come out in order with the rest, and none is lost if it crashes.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new NameTheRunningTest);
    reportCrashes();
    return RUN_ALL_TESTS();
}

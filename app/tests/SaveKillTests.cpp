// The application's save, killed at random moments: a program that opens a large
// package and saves it as the application does is killed, again and again, on a
// seeded schedule. After every kill the package is the one before the save or the
// one after it, whole, and nothing the user sees stands beside it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <poll.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string contentsOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Every file of a package by its place in it, with its bytes.
using Tree = std::map<std::string, std::string>;

Tree treeOf(const fs::path& package) {
    Tree tree;
    for (const auto& entry : fs::recursive_directory_iterator(package)) {
        if (entry.is_regular_file()) tree[fs::relative(entry.path(), package).string()] = contentsOf(entry.path());
    }
    return tree;
}

// A running probe, its output read as it comes.
class Probe {
public:
    explicit Probe(const std::string& package) {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("no pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[1], STDOUT_FILENO);
            ::close(fds[0]);
            ::close(fds[1]);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::execl(FACETRY_SAVE_PROBE, FACETRY_SAVE_PROBE, package.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        out_ = fds[0];
    }
    ~Probe() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait();
        }
        ::close(out_);
    }

    // Waits up to `limit` for the character; false when the probe ended or the wait ran out.
    bool waitFor(char wanted, std::chrono::milliseconds limit) {
        const auto end = Clock::now() + limit;
        while (said_.find(wanted) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0) return false;
            pollfd fd{out_, POLLIN, 0};
            if (::poll(&fd, 1, int(left)) <= 0) continue;
            char buffer[16];
            const ssize_t count = ::read(out_, buffer, sizeof buffer);
            if (count <= 0) return said_.find(wanted) != std::string::npos;
            said_.append(buffer, size_t(count));
        }
        return true;
    }
    void kill() { ::kill(pid_, SIGKILL); }
    // The exit status, or -signal.
    int wait() {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        // What it said before it ended.
        char buffer[16];
        for (ssize_t count; (count = ::read(out_, buffer, sizeof buffer)) > 0;) said_.append(buffer, size_t(count));
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    const std::string& said() const { return said_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string said_;
};

class SaveKilled : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // Twenty-four layers, each with an SVG asset of a quarter megabyte: a save writes and
    // syncs some 6 MB, long enough for kills to land inside it.
    void writeLargePackage() {
        std::string layers;
        for (int i = 0; i < 24; ++i) {
            const std::string name = "art" + std::to_string(i) + ".svg";
            std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 100\"><!-- ";
            svg += std::string(256 * 1024, char('a' + i % 26));
            svg += " --><rect x=\"" + std::to_string(i) + "\" width=\"10\" height=\"10\"/></svg>";
            write(package / "Assets" / name, svg);
            layers += std::string(i ? "," : "") + "{\"name\": \"L" + std::to_string(i) + "\", \"image-name\": \"" +
                      name + "\"}";
        }
        write(package / "icon.json", "{\"groups\": [{\"name\": \"A\", \"layers\": [" + layers + "]}]}");
    }

    // What the user sees beside the package: everything but hidden items.
    std::vector<std::string> visibleNeighbours() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (!name.starts_with(".")) names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::string> hiddenNeighbours() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(".")) names.push_back(name);
        }
        return names;
    }

    // Runs the probe to its end; the time from its start to "S" and from "S" to "D".
    std::pair<double, double> saveWhole() {
        const auto start = Clock::now();
        Probe probe(package.string());
        EXPECT_TRUE(probe.waitFor('S', std::chrono::seconds(60)));
        const auto saving = Clock::now();
        EXPECT_TRUE(probe.waitFor('D', std::chrono::seconds(60)));
        const auto done = Clock::now();
        EXPECT_EQ(probe.wait(), 0);
        return {std::chrono::duration<double>(saving - start).count(),
                std::chrono::duration<double>(done - saving).count()};
    }

    const fs::path folder = FACETRY_SAVE_SCRATCH_DIR;
    const fs::path package = folder / "Large.icon";
};

TEST_F(SaveKilled, ThePackageIsTheOldOrTheNewOneWholeAndNothingIsLeftInSight) {
    // The probe is built with the tests: without it this test would prove nothing.
    ASSERT_TRUE(fs::exists(FACETRY_SAVE_PROBE)) << "the save probe is missing: " << FACETRY_SAVE_PROBE;
    writeLargePackage();
    // Two whole saves give the two forms the application writes: group "B", then "A".
    const auto [startB, saveB] = saveWhole();
    const Tree formB = treeOf(package);
    const auto [startA, saveA] = saveWhole();
    const Tree formA = treeOf(package);
    ASSERT_TRUE(formA.at("icon.json") != formB.at("icon.json"));
    ASSERT_EQ(formA.size(), 25u);
    const double startup = std::min(startB, startA), saving = std::max(saveB, saveA);

    // The schedule is seeded: one kill in five at a moment before the save, the others
    // at a fraction of the save's measured length after it began.
    std::mt19937 random(20261215);
    std::uniform_real_distribution<double> fraction(0.0, 1.0);
    const int runs = 50;
    int beforeSave = 0, midSave = 0, afterSave = 0, old = 0, renewed = 0;
    bool holdsA = true;
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE(run);
        const bool early = run % 5 == 0;
        const double delay = fraction(random) * (early ? startup : saving);
        Probe probe(package.string());
        if (early) {
            std::this_thread::sleep_for(std::chrono::duration<double>(delay));
        } else {
            ASSERT_TRUE(probe.waitFor('S', std::chrono::seconds(60)));
            std::this_thread::sleep_for(std::chrono::duration<double>(delay));
        }
        probe.kill();
        probe.wait();
        const std::string& said = probe.said();
        if (said.find('D') != std::string::npos) {
            ++afterSave;
        } else if (said.find('S') != std::string::npos) {
            ++midSave;
        } else {
            ++beforeSave;
        }

        EXPECT_EQ(visibleNeighbours(), std::vector<std::string>{"Large.icon"});
        const Tree now = treeOf(package);
        const Tree& before = holdsA ? formA : formB;
        const Tree& after = holdsA ? formB : formA;
        if (now == before) {
            ++old;
        } else if (now == after) {
            ++renewed;
            holdsA = !holdsA;
        } else {
            ADD_FAILURE() << "the package is neither the old nor the new one: " << now.size() << " files";
            break;
        }
    }
    // The next save clears away what the killed ones left hidden beside the package.
    saveWhole();
    EXPECT_EQ(visibleNeighbours(), std::vector<std::string>{"Large.icon"});
    EXPECT_EQ(hiddenNeighbours(), std::vector<std::string>{});

    std::cout << "save killed: " << runs << " runs; kills before the save " << beforeSave << ", during it " << midSave
              << ", after it " << afterSave << "; packages left old " << old << ", new " << renewed << " (start "
              << startup << " s, save " << saving << " s)\n";
    RecordProperty("runs", runs);
    RecordProperty("midSave", midSave);
    RecordProperty("old", old);
    RecordProperty("new", renewed);
}

} // namespace

// A search that finds no server starts one: the start script is looked for in a fixed order,
// "node" is started with it, and the client waits for the project's socket.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "connection/socket_path.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"
#include "system/path.hpp"

namespace nuvra::testing {
namespace {

// The client looks for this path, or the longer one below, under each directory it tries.
const std::string script = "core/start-server.js";
const std::string installed = "node_modules/nuvra-search/core/start-server.js";
const std::string hint =
    "Set $NUVRA_SEARCH_SERVER_ENTRY to the path of start-server.js to override.\n";

// What the stand-in "node" recorded about how it was started.
struct Record {
    std::multimap<std::string, std::string> lines;  // "arg" -> value, "env" -> NAME=value, ...

    // Entries with the same key keep the order in which they were inserted, so the arguments come
    // back in command-line order.
    std::vector<std::string> all(const std::string& key) const {
        std::vector<std::string> values;
        for (auto [it, end] = lines.equal_range(key); it != end; ++it) {
            values.push_back(it->second);
        }
        return values;
    }
    std::string env(const std::string& name) const {
        for (const std::string& entry : all("env")) {
            // The "=" is part of the match, so a longer name with the same beginning is not taken
            // for this one.
            if (entry.starts_with(name + "=")) {
                return entry.substr(name.size() + 1);
            }
        }
        // Tells a missing variable apart from one that is set to an empty value.
        return "(unset)";
    }
};

// A copy of the client outside the source tree, where no start script lies on its way up.
std::string copy_executable(const std::string& to) {
    make_directories(parent_path(to).value());
    std::ifstream in(NUVRA_SEARCH_EXE, std::ios::binary);
    // The unnamed output stream is closed at the end of this statement. That matters because Linux
    // refuses to run a file that is still open for writing.
    std::ofstream(to, std::ios::binary) << in.rdbuf();
    ::chmod(to.c_str(), 0755);
    return to;
}

class ServerStartTest : public ::testing::Test {
  protected:
    ServerStartTest() {
        make_directories(bin);
        EXPECT_EQ(::symlink(FAKE_NODE_EXE, (bin + "/node").c_str()), 0);
        // A directory without any "node", for the test in which the start fails.
        make_directories(tmp / "empty-bin");
    }
    ~ServerStartTest() override {
        // The started servers are detached from the client: end them here.
        std::ifstream in(record_path);
        // The record holds the process id in lines such as "pid: 123", where the number begins at
        // index 5.
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with("pid: ")) {
                ::kill(std::stoi(line.substr(5)), SIGKILL);
            }
        }
    }

    // The client at `exe`, run in `cwd` with the stand-in node first on PATH.
    Launch client(const std::string& cwd, std::vector<std::string> env = {},
                  std::vector<std::string> args = {"q"}, std::string exe = "") const {
        // The default copy lies below the temporary root, so the walk up from the executable does
        // not pass through the source tree.
        if (exe.empty()) {
            exe = copy_executable(root + "/client/x");
        }
        args.insert(args.begin(), exe);
        // The environment consists of the caller's entries and the ones added here;
        // base_environment is not used, which lets a test count the entries exactly.
        env.push_back("PATH=" + bin + ":/usr/bin:/bin");
        env.push_back("FAKE_NODE_RECORD=" + record_path);
        bool has_socket = false;
        for (const std::string& e : env) {
            has_socket = has_socket || e.starts_with("NUVRA_SEARCH_SOCKET_PATH=");
        }
        // The default socket is added only if the caller named none, which avoids two entries for
        // one variable.
        if (!has_socket) {
            env.push_back("NUVRA_SEARCH_SOCKET_PATH=" + socket_path);
        }
        return Launch{.argv = args, .env = env, .cwd = cwd};
    }

    Record record() const {
        Record r;
        std::ifstream in(record_path);
        for (std::string line; std::getline(in, line);) {
            // Splits at the first ": ", so a value may contain another one: "arg: --serve" gives
            // the key "arg" and the value "--serve". Each line is expected to have the separator.
            const auto colon = line.find(": ");
            r.lines.emplace(line.substr(0, colon), line.substr(colon + 2));
        }
        return r;
    }

    // The Tried lines of the walk from `dir` up to "/" through node_modules.
    static std::string installed_walk(std::optional<std::string> dir) {
        std::string lines;
        // parent_path gives no value for "/", which ends the loop after "/" itself has been
        // listed. From "/home/u" this makes three lines, for "/home/u", "/home" and "/".
        for (; dir; dir = parent_path(*dir)) {
            lines += "  - " + join_path(*dir, installed) + "\n";
        }
        return lines;
    }
    // The same walk for the executable's side, where the script is looked for directly in each
    // directory.
    static std::string script_walk(std::optional<std::string> dir) {
        std::string lines;
        for (; dir; dir = parent_path(*dir)) {
            lines += "  - " + join_path(*dir, script) + "\n";
        }
        return lines;
    }

    // The order of these members matters: they are initialised from top to bottom, and each path
    // below is built from the root, which in turn needs the directory to exist.
    TempDir tmp;
    // Resolved first, because the expected messages are compared with paths the client reports
    // after links have been followed.
    std::string root = real_path(tmp.path()).value();
    std::string bin = root + "/bin";
    std::string socket_path = root + "/server.sock";
    std::string record_path = root + "/node.record";
};

TEST_F(ServerStartTest, TriesEveryPlaceInOrderAndListsThem) {
    const std::string exe = copy_executable(root + "/opt/t/bin/x");
    make_directories(root + "/home/u/p");
    const Outcome outcome = run_to_end(client(root + "/home/u/p", {}, {"q"}, exe));
    // The order is the working directory itself, then node_modules in it and in each parent, then
    // the script in the executable's directory and in each parent. The test needs all of these
    // places to be empty, up to "/".
    EXPECT_EQ(outcome.err,
              "Error: Cannot find core/start-server.js. Tried:\n"
              "  - " +
                  root + "/home/u/p/core/start-server.js\n" + installed_walk(root + "/home/u/p") +
                  script_walk(root + "/opt/t/bin") + hint);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_FALSE(path_exists(record_path)) << "a server was started";
}

TEST_F(ServerStartTest, TheExecutableIsFoundThroughItsLinkAndInsideNodeModules) {
    const std::string exe = copy_executable(root + "/w/p/node_modules/.bin/x");
    make_directories(root + "/links");
    ASSERT_EQ(::symlink(exe.c_str(), (root + "/links/x").c_str()), 0);
    make_directories(root + "/cwd");
    // Started through the link, yet the walk must begin at the link's target in ".bin" and not in
    // "links".
    const Outcome missing = run_to_end(client(root + "/cwd", {}, {"q"}, root + "/links/x"));
    const std::string bin_dir = root + "/w/p/node_modules/.bin";
    // A directory called node_modules gets a second try, inside its nuvra-search package. Between
    // ".bin" and "/w/p" the list therefore has two lines for node_modules.
    EXPECT_NE(missing.err.find("  - " + bin_dir +
                               "/core/start-server.js\n"
                               "  - " +
                               root +
                               "/w/p/node_modules/core/start-server.js\n"
                               "  - " +
                               root +
                               "/w/p/node_modules/nuvra-search/core/start-server.js\n"
                               "  - " +
                               root + "/w/p/core/start-server.js\n"),
              std::string::npos)
        << missing.err;

    make_directories(root + "/w/p/node_modules/nuvra-search/core");
    write_file(root + "/w/p/node_modules/nuvra-search/core/start-server.js", "");
    const Outcome found =
        run_to_end(client(root + "/cwd", {"FAKE_NODE_LISTEN_AFTER=0"}, {"q"}, root + "/links/x"));
    EXPECT_EQ(found.out, "answered by the started server\n");
    // Argument 0 is "node", so the script's path is at index 1.
    EXPECT_EQ(record().all("arg")[1], root + "/w/p/node_modules/nuvra-search/core/start-server.js");
}

TEST_F(ServerStartTest, TheOverrideComesFirstWhenItExists) {
    make_directories(root + "/p/core");
    // This script would be found by the normal search, so the test shows that the override is
    // tried before it.
    write_file(root + "/p/core/start-server.js", "");
    write_file(root + "/mine.js", "");
    ASSERT_EQ(::symlink((root + "/mine.js").c_str(), (root + "/p/link.js").c_str()), 0);

    const Outcome linked = run_to_end(
        client(root + "/p", {"NUVRA_SEARCH_SERVER_ENTRY=link.js", "FAKE_NODE_LISTEN_AFTER=0"}));
    EXPECT_EQ(linked.status, 0);
    // The relative "link.js" is resolved against the working directory, and the link is followed
    // before the path is handed to node.
    EXPECT_EQ(record().all("arg")[1], root + "/mine.js");
}

TEST_F(ServerStartTest, AMissingOrEmptyOverrideFallsThrough) {
    make_directories(root + "/p/core");
    // An override that does not exist is listed first, spelled as it was given, and the search
    // goes on.
    const Outcome missing = run_to_end(client(root + "/p", {"NUVRA_SEARCH_SERVER_ENTRY=rel/x.js"}));
    EXPECT_TRUE(missing.err.starts_with(
        "Error: Cannot find core/start-server.js. Tried:\n  - rel/x.js\n  - " + root +
        "/p/core/start-server.js\n"))
        << missing.err;
    // An empty override counts as not set and gets no line in the list.
    const Outcome empty = run_to_end(client(root + "/p", {"NUVRA_SEARCH_SERVER_ENTRY="}));
    EXPECT_TRUE(empty.err.starts_with("Error: Cannot find core/start-server.js. Tried:\n  - " +
                                      root + "/p/core/start-server.js\n"))
        << empty.err;

    write_file(root + "/p/core/start-server.js", "");
    const Outcome found = run_to_end(
        client(root + "/p", {"NUVRA_SEARCH_SERVER_ENTRY=rel/x.js", "FAKE_NODE_LISTEN_AFTER=0"}));
    // Once another place has the script, the failed override is not mentioned.
    EXPECT_EQ(found.err, "");
    EXPECT_EQ(record().all("arg")[1], root + "/p/core/start-server.js");
}

TEST_F(ServerStartTest, ADirectoryCountsAndADanglingLinkDoesNot) {
    make_directories(root + "/p/core");
    // The link exists but its target does not. Existence is judged by the target, so the place is
    // listed as tried.
    ASSERT_EQ(::symlink((root + "/gone").c_str(), (root + "/p/core/start-server.js").c_str()), 0);
    const Outcome dangling = run_to_end(client(root + "/p"));
    EXPECT_TRUE(dangling.err.starts_with("Error: Cannot find core/start-server.js. Tried:\n  - " +
                                         root + "/p/core/start-server.js\n"));

    // The link has to go first, because a directory cannot be created under a name that is taken.
    ASSERT_EQ(::unlink((root + "/p/core/start-server.js").c_str()), 0);
    make_directories(root + "/p/core/start-server.js");
    const Outcome directory = run_to_end(client(root + "/p", {"FAKE_NODE_LISTEN_AFTER=0"}));
    EXPECT_EQ(directory.status, 0);
    // Only existence is checked, not the kind of file, so a directory is passed to node like a
    // script.
    EXPECT_EQ(record().all("arg")[1], root + "/p/core/start-server.js");
}

TEST_F(ServerStartTest, AScriptOfAnotherUserIsNotRunUnlessNamedByTheOverride) {
    // Giving a file to another user takes root rights.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give a file to another user";
    }
    make_directories(root + "/p/core");
    write_file(root + "/p/core/start-server.js", "");
    ASSERT_EQ(::chown((root + "/p/core/start-server.js").c_str(), 65534, 65534), 0);
    // The foreign script is listed with the reason it was passed over, and the search continues
    // with the next place.
    const Outcome refused = run_to_end(client(root + "/p"));
    EXPECT_TRUE(
        refused.err.starts_with("Error: Cannot find core/start-server.js. Tried:\n  - " + root +
                                "/p/core/start-server.js (owned by another user, not used)\n  - " +
                                root + "/p/node_modules/nuvra-search/core/start-server.js\n"))
        << refused.err;
    EXPECT_EQ(refused.status, 1);

    // The same file is accepted when the user names it, so the owner check applies only to scripts
    // the client finds by itself.
    const Outcome chosen =
        run_to_end(client(root + "/p", {"NUVRA_SEARCH_SERVER_ENTRY=core/start-server.js",
                                        "FAKE_NODE_LISTEN_AFTER=0"}));
    EXPECT_EQ(chosen.status, 0);
}

TEST_F(ServerStartTest, TheServerStartsCleanInTheClientsDirectoryWithTheProjectRoot) {
    // The marker directory makes "project" the root, while the environment below claims
    // "project/src". The server must be given the root the client found.
    make_directories(root + "/project/.nuvra-search");
    make_directories(root + "/project/core");
    make_directories(root + "/project/src/deep");
    write_file(root + "/project/core/start-server.js", "");
    Launch launch = client(root + "/project/src/deep",
                           {"FAKE_NODE_LISTEN_AFTER=300",
                            "NUVRA_SEARCH_SERVER_ENTRY=" + root + "/project/core/start-server.js",
                            "NUVRA_SEARCH_PROJECT_ROOT=" + root + "/project/src", "OTHER=kept"});
    // Leaves an extra descriptor open in the client, which must not be passed on to the server.
    launch.stray_descriptor = true;
    const Outcome outcome = run_to_end(launch);
    EXPECT_EQ(outcome.out, "answered by the started server\n");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);

    const Record r = record();
    EXPECT_EQ(r.all("arg"), (std::vector<std::string>{
                                "node", root + "/project/core/start-server.js", "--serve"}));
    // The server stays in the directory the client was run from and learns the root from its
    // environment alone.
    EXPECT_EQ(r.all("cwd"), std::vector<std::string>{root + "/project/src/deep"});
    EXPECT_EQ(r.env("NUVRA_SEARCH_PROJECT_ROOT"), root + "/project");
    // An equal count shows that the project root entry was replaced and not added a second time.
    EXPECT_EQ(r.all("env").size(), launch.env.size());
    EXPECT_EQ(r.env("NUVRA_SEARCH_SOCKET_PATH"), socket_path);
    EXPECT_EQ(r.env("OTHER"), "kept");
    // Exactly three descriptors, all on /dev/null. If the server kept the client's output pipe
    // open, whoever reads that pipe would wait for its end as long as the server runs.
    EXPECT_EQ(r.all("fd"), (std::vector<std::string>{"0 /dev/null", "1 /dev/null", "2 /dev/null"}));
    // Ignored and blocked signals are inherited through exec, so empty lists show that the server
    // starts with neither.
    EXPECT_EQ(r.all("ignored"), std::vector<std::string>{});
    EXPECT_EQ(r.all("blocked"), std::vector<std::string>{});
}

TEST_F(ServerStartTest, AServerThatNeverListensIsReportedAndLeftRunning) {
    write_file(root + "/core/start-server.js", "");
    const Outcome outcome = run_to_end(client(root, {"FAKE_NODE_LISTEN_AFTER=never"}));
    EXPECT_EQ(outcome.err,
              "Error: Server did not start within 5 seconds\nStart server manually: node "
              "core/start-server.js\n");
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.status, 1);
    const auto pid = record().all("pid");
    ASSERT_EQ(pid.size(), 1U);
    // Signal 0 is not delivered and only checks that the process exists. The destructor ends it
    // afterwards.
    EXPECT_EQ(::kill(std::stoi(pid[0]), 0), 0) << "the server was stopped";
}

TEST_F(ServerStartTest, ANodeThatCannotStartIsReportedAtOnce) {
    write_file(root + "/core/start-server.js", "");
    Launch no_node = client(root);
    no_node.env.push_back("PATH=" + root + "/empty-bin");
    std::erase_if(no_node.env,
                  [&](const std::string& e) { return e == "PATH=" + bin + ":/usr/bin:/bin"; });
    const Outcome missing = run_to_end(no_node);
    EXPECT_EQ(missing.err,
              "Error: Failed to start server: No such file or directory (os error 2)\n");
    EXPECT_EQ(missing.status, 1);

    // Now a "node" exists but lacks the execute permission, which turns error 2 into error 13. The
    // same launch is used again, as its PATH already points here.
    write_file(root + "/empty-bin/node", "#!/bin/sh\n");
    ::chmod((root + "/empty-bin/node").c_str(), 0644);
    const Outcome not_executable = run_to_end(no_node);
    EXPECT_EQ(not_executable.err,
              "Error: Failed to start server: Permission denied (os error 13)\n");
    EXPECT_EQ(not_executable.status, 1);
}

TEST_F(ServerStartTest, TheMachinesNodeRunsARealServerUntilStopped) {
    // Skips on machines where the shell cannot run node.
    if (::system("node --version >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "node is not installed";
    }
    // Leaves out the fixture's directory, so the real node runs. The override names the script,
    // which is why the built client can be used without a copy.
    const std::vector<std::string> env{
        "PATH=/usr/local/bin:/usr/bin:/bin", "NUVRA_SEARCH_SOCKET_PATH=" + socket_path,
        "NUVRA_SEARCH_SERVER_ENTRY=" FIXTURES_DIR "/start-server.js"};
    const auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), NUVRA_SEARCH_EXE);
        return run_to_end(Launch{.argv = args, .env = env, .cwd = root});
    };
    const Outcome first = run({"first"});
    // The first search starts the server and this one must reach the same process, as the matching
    // process id in both outputs shows.
    const Outcome second = run({"second"});
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(second.status, 0) << second.err;
    // The answer begins with "fixture ", which is 8 characters, and the id runs up to the next
    // space: "fixture 123 /search" gives "123". The status checks come first because substr throws
    // if the output is shorter than that.
    const std::string pid = first.out.substr(8, first.out.find(' ', 8) - 8);
    EXPECT_EQ(first.out,
              "fixture " + pid + " /search?q=first&k=10&format=text&color=false&decorate=false\n");
    EXPECT_EQ(second.out,
              "fixture " + pid + " /search?q=second&k=10&format=text&color=false&decorate=false\n");
    // This server writes no record for the destructor to read, so the stop here is what ends it.
    const Outcome stop = run({"--stop"});
    EXPECT_EQ(stop.out, "Stopping server...\nstopping\n");
    EXPECT_EQ(stop.status, 0);
    // By now the socket must be gone, so a second stop finds no server.
    const Outcome again = run({"--stop"});
    EXPECT_EQ(again.err, "Error: No server running (socket not found)\n");
}

}  // namespace
}  // namespace nuvra::testing

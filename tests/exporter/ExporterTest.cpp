// The exporter in this process, on loopback, against the scripted switch: which targets it
// reaches, how long a probe may take, one exchange per switch at a time, its configuration and
// its web configuration.
#include "Authenticator.h"
#include "ExporterFixture.h"
#include "Failures.h"
#include "RawHttp.h"
#include "RunProgram.h"
#include "ScriptedSwitch.h"
#include "SwitchServer.h"
#include "SwitchesFile.h"
#include "WebConfig.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <crypt.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <sstream>
#include <thread>

namespace qdl::test {
namespace {

using namespace exporter;
using namespace std::chrono_literals;

std::string Reply(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

const std::string Outlets = "<html>P60=1,P61=0,P62=1,P63=0</html>";

std::string Section(const std::string& name, int port) {
    return "[" + name + "]\nIPV4=127.0.0.1\nPort=" + std::to_string(port) +
           "\nUserName=admin\nPass=40617253\n";
}

class ExporterTest : public testing::Test {
protected:
    void Start(WebConfig web = {}, const std::string& more = "") {
        ServerOptions options;
        options.ConfigFile =
            PrivateFile(folder, "exporter.ini", Section("rack1", device.Port()) + "Outlet1=web\n" + more);
        options.Web = std::move(web);
        options.Version = "test";
        exporter = std::make_unique<RunningExporter>(options);
        port = exporter->Port();
    }
    httplib::Result Get(const std::string& path, const httplib::Headers& headers = {}) {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(std::chrono::seconds(4));
        return client.Get(path.c_str(), headers);
    }

    TempFolder folder;
    ScriptedSwitch device;
    std::unique_ptr<RunningExporter> exporter;
    int port = 0;
};

TEST_F(ExporterTest, AProbeReadsTheNamedSwitch) {
    Start();
    device.ReplyBody(Outlets);
    const auto result = Get("/probe?target=RACK1");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->get_header_value("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    EXPECT_NE(result->body.find("qdl4816_up{switch=\"rack1\"} 1\n"), std::string::npos);
    EXPECT_NE(result->body.find("qdl4816_outlet_on{outlet=\"1\",name=\"web\",switch=\"rack1\"} 1\n"),
              std::string::npos);
    EXPECT_EQ(device.Connections(), 1u);
}

// The exporter must not become a way to reach arbitrary hosts: only configured names are probed.
TEST_F(ExporterTest, TargetsTheConfigurationDoesNotNameAreRefusedAndNothingIsSent) {
    Start();
    for (const std::string& target :
         {std::string("unknown"), std::string("127.0.0.1"), "127.0.0.1:" + std::to_string(device.Port()),
          std::string(""), std::string(100 * 1024, 'a')}) {
        const auto result = Get("/probe?target=" + target);
        ASSERT_TRUE(result) << target.size();
        // A request line past the limit on the head is refused before it is read.
        EXPECT_EQ(result->status, target.size() > 16384 ? 431 : 400) << target.substr(0, 40);
        EXPECT_EQ(std::count(result->body.begin(), result->body.end(), '\n'), 1) << result->body;
    }
    EXPECT_EQ(Get("/probe")->status, 400);
    EXPECT_EQ(Get("/nowhere")->status, 404);
    EXPECT_EQ(device.Connections(), 0u);
}

// A switch that never answers: the probe ends within the scrape's own timeout (the client gives
// up after 4 s) and says why, with no outlet series.
TEST_F(ExporterTest, AProbeEndsWithinTheScrapesTimeout) {
    Start();
    device.DefaultAnswer({"", ScriptedSwitch::Then::Hold});
    const auto result = Get("/probe?target=rack1", {{"X-Prometheus-Scrape-Timeout-Seconds", "2"}});
    ASSERT_TRUE(result) << "answered before the scrape gave up";
    EXPECT_NE(result->body.find("qdl4816_up{switch=\"rack1\"} 0\n"), std::string::npos) << result->body;
    EXPECT_NE(result->body.find("qdl4816_probe_failure{kind=\"timeout\",switch=\"rack1\"} 1\n"),
              std::string::npos)
        << result->body;
    EXPECT_EQ(result->body.find("qdl4816_outlet_on"), std::string::npos);
}

// Two scrapes of one switch at once make one exchange, and both get its result.
TEST_F(ExporterTest, ConcurrentScrapesOfOneSwitchShareOneExchange) {
    Start();
    ScriptedSwitch::Answer slow{Reply(Outlets)};
    slow.Delay = std::chrono::milliseconds(500);
    device.Script(slow);
    auto first = std::async(std::launch::async, [this] { return Get("/probe?target=rack1"); });
    device.WaitForConnections(1);
    const auto second = Get("/probe?target=rack1");
    const auto firstResult = first.get();
    ASSERT_TRUE(firstResult && second);
    EXPECT_NE(firstResult->body.find("qdl4816_up{switch=\"rack1\"} 1"), std::string::npos);
    EXPECT_NE(second->body.find("qdl4816_up{switch=\"rack1\"} 1"), std::string::npos) << second->body;
    EXPECT_EQ(device.Connections(), 1u);
}

TEST_F(ExporterTest, BasicAuthenticationChecksTheBcryptHash) {
    crypt_data data{};
    WebConfig web;
    web.Users["prometheus"] = crypt_r("s3cret", "$2b$05$abcdefghijklmnopqrstuu", &data);
    Start(web);
    EXPECT_EQ(Get("/metrics")->status, 401);
    EXPECT_EQ(Get("/metrics", {httplib::make_basic_authentication_header("prometheus", "wrong")})->status,
              401);
    EXPECT_EQ(Get("/metrics", {httplib::make_basic_authentication_header("prometheus", "s3cret")})->status,
              200);
}

// The CPU time of this process's other threads, in seconds.
double OthersCpuSeconds() {
    timespec process{}, thread{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &process);
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &thread);
    return static_cast<double>(process.tv_sec - thread.tv_sec) +
           static_cast<double>(process.tv_nsec - thread.tv_nsec) / 1e9;
}

// 80 clients on eight other addresses flood the exporter with wrong passwords of a costly hash:
// the first login from another address is checked in its turn, soon; their failures beyond a
// few are refused without a hash (429), and the hashing ends soon after they stop.
TEST_F(ExporterTest, AFloodOfWrongPasswordsLocksOutNoOtherAddress) {
    crypt_data data{};
    WebConfig web;
    web.Users["prometheus"] = crypt_r("s3cret", "$2b$12$abcdefghijklmnopqrstuu", &data);
    Start(web);
    const std::string wrong = "GET /metrics HTTP/1.1\r\nHost: h\r\nConnection: close\r\n"
                              "Authorization: Basic cHJvbWV0aGV1czp3cm9uZw==\r\n\r\n"; // prometheus:wrong
    std::atomic<bool> stop{false};
    std::atomic<int> tooMany{0}, attempts{0}, hashedWrong{0};
    std::mutex pacing;
    std::condition_variable paced;
    std::vector<std::thread> attackers;
    for (int i = 0; i < 80; ++i)
        attackers.emplace_back([&, from = "127.0.0." + std::to_string(2 + i % 8)] {
            while (!stop) {
                RawConnection connection(port, from);
                connection.Send(wrong);
                const auto codes = StatusCodes(connection.ReadAll(10s));
                tooMany += !codes.empty() && codes.front() == 429;
                hashedWrong += !codes.empty() && codes.front() == 401;
                ++attempts;
                // An attacker elsewhere costs this machine nothing while it waits: here, 80 of
                // them refused at once must not take the cores from the exporter's hashes.
                std::unique_lock<std::mutex> lock(pacing);
                paced.wait_for(lock, 100ms, [&] { return stop.load(); });
            }
        });
    while (attempts < 80) {
    }
    const auto asked = std::chrono::steady_clock::now();
    const int wrongBefore = hashedWrong;
    const auto login = Get("/metrics", {httplib::make_basic_authentication_header("prometheus", "s3cret")});
    const auto took = std::chrono::steady_clock::now() - asked;
    const int wrongMeanwhile = hashedWrong - wrongBefore;
    // Until the attackers have failed often enough to be refused without a hash.
    const auto refusedBy = std::chrono::steady_clock::now() + 20s;
    while (tooMany == 0 && std::chrono::steady_clock::now() < refusedBy) {
    }
    stop = true;
    paced.notify_all();
    for (auto& attacker : attackers)
        attacker.join();
    ASSERT_TRUE(login);
    EXPECT_EQ(login->status, 200);
    // In its turn: after the hashes that were running when it came (two threads), not after the
    // flood's; in seconds that is a hash or two, whatever a loaded test machine makes of them.
    EXPECT_LE(wrongMeanwhile, 4);
    EXPECT_LT(took, 5s);
    EXPECT_GT(tooMany, 0);
    // What is still queued is dropped or refused without a hash: a second after the flood, the
    // exporter's threads are idle.
    const auto quiet = std::chrono::steady_clock::now() + 1s;
    while (std::chrono::steady_clock::now() < quiet) {
    }
    const double before = OthersCpuSeconds();
    const auto window = std::chrono::steady_clock::now() + 1s;
    while (std::chrono::steady_clock::now() < window) {
    }
    EXPECT_LT(OthersCpuSeconds() - before, 0.2) << "hashes still run";
}

TEST_F(ExporterTest, AReloadTakesAGoodFileAndKeepsTheOldOneForABadOne) {
    Start();
    device.DefaultAnswer({Reply(Outlets)});
    httplib::Client client("127.0.0.1", port);
    const std::string config = folder.File("exporter.ini");
    WriteBytes(config,
               "[rack2]\nIPV4=127.0.0.1\nPort=" + std::to_string(device.Port()) + "\nPass=40617253\n");
    EXPECT_EQ(client.Post("/-/reload", "", "text/plain")->status, 200);
    EXPECT_EQ(Get("/-/reload")->status, 404) << "a reload is a POST";
    EXPECT_EQ(Get("/probe?target=rack1")->status, 400);
    EXPECT_EQ(Get("/probe?target=rack2")->status, 200);
    WriteBytes(config, "[rack3]\nPort=80\n");
    const auto refused = client.Post("/-/reload", "", "text/plain");
    EXPECT_EQ(refused->status, 500);
    EXPECT_NE(refused->body.find("Switch rack3 has no address"), std::string::npos) << refused->body;
    EXPECT_EQ(Get("/probe?target=rack2")->status, 200);
    EXPECT_NE(Get("/metrics")->body.find("qdl4816_exporter_config_last_reload_successful 0\n"),
              std::string::npos);
}

// A switch that answers in 100 ms is up, whatever short timeout the scrape announces: the probe's
// time is the scrape's less a small offset, and the connection takes only what it needs of it.
TEST_F(ExporterTest, ASwitchAnsweringWithinTheScrapesTimeIsUp) {
    Start();
    ScriptedSwitch::Answer slow{Reply(Outlets)};
    slow.Delay = 100ms;
    device.DefaultAnswer(slow);
    for (const char* timeout : {"1", "1.4", "1.5"}) {
        const auto result = Get("/probe?target=rack1", {{"X-Prometheus-Scrape-Timeout-Seconds", timeout}});
        ASSERT_TRUE(result) << timeout;
        EXPECT_NE(result->body.find("qdl4816_up{switch=\"rack1\"} 1\n"), std::string::npos) << timeout << "\n"
                                                                                            << result->body;
    }
}

// A switch whose host accepts the connection but never answers.
class HangingSwitch {
public:
    HangingSwitch() {
        socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(socket_, reinterpret_cast<sockaddr*>(&address), size);
        ::listen(socket_, 1024); // the kernel completes the connections; nobody reads them
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
    }
    ~HangingSwitch() { ::close(socket_); }
    int Port() const { return port_; }

private:
    int socket_ = -1;
    int port_ = 0;
};

std::string ProbesInFlight(const std::string& metrics) {
    const std::string name = "\nqdl4816_exporter_probes_in_flight ";
    const auto start = metrics.find(name);
    if (start == std::string::npos)
        return "";
    const auto value = start + name.size();
    return metrics.substr(value, metrics.find('\n', value) - value);
}

std::string Series(const std::string& exposition, const std::string& name) {
    const auto start = exposition.find("\n" + name + " ");
    if (start == std::string::npos)
        return "";
    const auto value = start + name.size() + 2;
    return exposition.substr(value, exposition.find('\n', value) - value);
}

// Hundreds of hanging switches, each probed: a healthy switch's probe neither waits for them nor
// fails, and the duration it reports counts from the scrape's arrival.
TEST_F(ExporterTest, HangingSwitchesHoldNoHealthyOne) {
    HangingSwitch hanging;
    std::string more;
    const int hung = 300;
    for (int i = 0; i < hung; ++i)
        more += Section("hung" + std::to_string(i), hanging.Port());
    Start({}, more);
    device.DefaultAnswer({Reply(Outlets)});
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < hung; ++i) {
        held.push_back(std::make_unique<RawConnection>(port));
        held.back()->Send("GET /probe?target=hung" + std::to_string(i) +
                          " HTTP/1.1\r\nHost: h\r\nX-Prometheus-Scrape-Timeout-Seconds: 5\r\n\r\n");
    }
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (ProbesInFlight(Get("/metrics")->body) != std::to_string(hung) &&
           std::chrono::steady_clock::now() < until) {
    }
    ASSERT_EQ(ProbesInFlight(Get("/metrics")->body), std::to_string(hung));
    const auto asked = std::chrono::steady_clock::now();
    const auto result = Get("/probe?target=rack1", {{"X-Prometheus-Scrape-Timeout-Seconds", "1"}});
    const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    ASSERT_TRUE(result);
    EXPECT_LT(took, 0.5);
    EXPECT_NE(result->body.find("qdl4816_up{switch=\"rack1\"} 1\n"), std::string::npos) << result->body;
    const double reported =
        std::stod(Series(result->body, "qdl4816_probe_duration_seconds{switch=\"rack1\"}"));
    EXPECT_GT(reported, 0);
    EXPECT_LE(reported, took);
}

// The stand-in switch in this process, answering each request after `slow`, until it goes.
class SlowStandIn {
public:
    explicit SlowStandIn(std::chrono::milliseconds slow) : device_(state_, Slowly(slow), log_) {
        port_ = device_.Bind();
        serving_ = std::thread([this] { device_.Serve(); });
    }
    ~SlowStandIn() {
        device_.Stop();
        serving_.join();
    }
    int Port() const { return port_; }

private:
    static standin::SwitchOptions Slowly(std::chrono::milliseconds slow) {
        standin::SwitchOptions options;
        options.Fail.Slow = slow;
        return options;
    }

    standin::SwitchState state_{standin::CivilTime{2026, 12, 7, 12, 0, 0}};
    std::ostringstream log_;
    standin::SwitchServer device_;
    int port_ = 0;
    std::thread serving_;
};

// A client with a short deadline looping on a slow switch never cuts short the scrapes that
// may wait longer: they share its exchange only where it serves their deadline.
TEST(SharedProbesTest, AShortDeadlineNeverShortensAnotherScrape) {
    SlowStandIn device(300ms);
    TempFolder folder;
    ServerOptions options;
    options.ConfigFile = PrivateFile(folder, "exporter.ini", Section("slow", device.Port()));
    {
        RunningExporter exporter(options);
        const auto get = [&exporter](const std::string& timeout) {
            httplib::Client client("127.0.0.1", exporter.Port());
            client.set_read_timeout(std::chrono::seconds(12));
            return client.Get("/probe?target=slow", {{"X-Prometheus-Scrape-Timeout-Seconds", timeout}});
        };
        std::atomic<bool> done{false};
        std::atomic<int> hurried{0};
        std::thread hurrying([&] {
            while (!done) {
                const auto result = get("0.2");
                hurried += result && result->body.find("kind=\"timeout\"") != std::string::npos;
            }
        });
        std::vector<std::future<httplib::Result>> scrapes;
        for (int i = 0; i < 6; ++i)
            scrapes.push_back(std::async(std::launch::async, [&get] { return get("10"); }));
        for (auto& scrape : scrapes) {
            const auto result = scrape.get();
            ASSERT_TRUE(result);
            EXPECT_NE(result->body.find("qdl4816_up{switch=\"slow\"} 1\n"), std::string::npos)
                << result->body;
        }
        done = true;
        hurrying.join();
        EXPECT_GT(hurried, 0) << "the short deadline was never too short: the test proves nothing";
    }
}

TEST_F(ExporterTest, AFailureOfKindHttpSaysWhichStatusTheSwitchAnswered) {
    Start();
    device.Reply("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n");
    const auto result = Get("/probe?target=rack1");
    ASSERT_TRUE(result);
    EXPECT_NE(result->body.find("qdl4816_probe_failure{kind=\"http\",switch=\"rack1\"} 1\n"),
              std::string::npos)
        << result->body;
    EXPECT_NE(result->body.find("qdl4816_probe_http_status{switch=\"rack1\"} 503\n"), std::string::npos)
        << result->body;
}

TEST_F(ExporterTest, OwnMetricsAndHealthAreWhatOperatorsExpect) {
    Start();
    device.Reply("HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n");
    Get("/probe?target=rack1");
    EXPECT_EQ(Get("/-/healthy")->status, 200);
    EXPECT_EQ(Get("/-/ready")->status, 200);
    const std::string metrics = Get("/metrics")->body;
    for (const char* series :
         {"process_cpu_seconds_total ", "process_resident_memory_bytes ", "process_start_time_seconds ",
          "process_open_fds ", "process_max_fds ", "qdl4816_exporter_probes_in_flight 0\n",
          "qdl4816_exporter_connections_open 1\n",
          "qdl4816_exporter_probe_failures_total{target=\"rack1\",kind=\"auth\"} 1\n",
          "qdl4816_exporter_probe_duration_seconds_bucket{le=\"300\"} 1\n"})
        EXPECT_NE(metrics.find(series), std::string::npos) << series << "\n" << metrics;
    const ProgramResult check = RunProgram({PROMTOOL_PATH, "check", "metrics"}, metrics);
    EXPECT_EQ(check.ExitCode, 0) << check.Out << check.Err;
}

// A scrape that asks for the schedule while another scrape of the same switch runs without it
// gets its own probe, and so the series it asked for; the other gets none of them.
TEST(SharedProbesTest, ScrapesShareAProbeOnlyWhenTheyAskForTheSameSeries) {
    SlowStandIn device(200ms);
    TempFolder folder;
    ServerOptions options;
    options.ConfigFile = PrivateFile(folder, "exporter.ini", Section("rack1", device.Port()));
    {
        RunningExporter exporter(options);
        const auto get = [&exporter](const std::string& path) {
            httplib::Client client("127.0.0.1", exporter.Port());
            client.set_read_timeout(std::chrono::seconds(8));
            return client.Get(path.c_str());
        };
        auto plain = std::async(std::launch::async, [&] { return get("/probe?target=rack1"); });
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (ProbesInFlight(get("/metrics")->body) != "1" && std::chrono::steady_clock::now() < until) {
        }
        const auto withSchedule = get("/probe?target=rack1&schedule=1");
        const auto first = plain.get();
        ASSERT_TRUE(first && withSchedule);
        EXPECT_EQ(first->body.find("qdl4816_schedule_entry_enabled"), std::string::npos) << first->body;
        EXPECT_NE(withSchedule->body.find("qdl4816_schedule_entry_enabled"), std::string::npos)
            << withSchedule->body;
    }
}

// A password verified once is remembered: the next request of that user costs no hash at all.
// A user that does not exist costs the same hash as a wrong password.
TEST(AuthenticatorTest, RemembersVerifiedPasswordsAndHidesWhichUsersExist) {
    crypt_data data{};
    const std::string slow = crypt_r("s3cret", "$2b$12$abcdefghijklmnopqrstuu", &data);
    const std::string cheap = crypt_r("other", "$2b$10$abcdefghijklmnopqrstuu", &data);
    Authenticator authenticator({{"alice", slow}, {"bob", cheap}});
    EXPECT_FALSE(authenticator.Remembered("alice", "s3cret"));
    EXPECT_TRUE(authenticator.Verify("alice", "s3cret"));
    const auto cpu = [] {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    };
    const auto before = cpu();
    EXPECT_TRUE(authenticator.Remembered("alice", "s3cret"));
    EXPECT_LT(cpu() - before, 1ms);
    EXPECT_FALSE(authenticator.Remembered("alice", "wrong"));
    EXPECT_FALSE(authenticator.Remembered("alice ", "s3cret"));

    // The least of three each, in CPU time, so that other work on the machine does not count.
    const auto cost = [&](const char* user, const char* password) {
        auto least = std::chrono::nanoseconds::max();
        for (int i = 0; i < 3; ++i) {
            const auto start = cpu();
            EXPECT_FALSE(authenticator.Verify(user, password));
            least = std::min(least, std::chrono::duration_cast<std::chrono::nanoseconds>(cpu() - start));
        }
        return static_cast<double>(least.count());
    };
    const double unknown = cost("mallory", "guess");
    const double wrong = cost("alice", "guess");
    EXPECT_NEAR(unknown / wrong, 1.0, 0.1) << unknown << " ns against " << wrong << " ns";
}

TEST(SwitchesFileTest, AFileOthersMayReadIsRefusedAndEachSwitchIsChecked) {
    TempFolder folder;
    const std::string path = folder.File("c.ini");
    WriteBytes(path, "[rack1]\nIPV4=127.0.0.1\nPass=x\n");
    ::chmod(path.c_str(), 0644);
    try {
        SwitchesFile::Read(path);
        ADD_FAILURE() << "read";
    } catch (const control::ConfigError& failure) {
        EXPECT_NE(std::string(failure.what()).find("(mode 0644)"), std::string::npos) << failure.what();
        EXPECT_NE(std::string(failure.what()).find(path), std::string::npos);
    }
    WriteBytes(folder.File("pw"), "from-file\nignored\n");
    const struct {
        std::string Text;
        std::string Message; // empty: read
    } rows[] = {
        {"[Rack1]\nIPV4=127.0.0.1\nPassFile=" + folder.File("pw") + "\nOutlet2=db\n", ""},
        {"[rack1]\nPass=x\n", "Switch rack1 has no address: give IPV4=."},
        {"[rack1]\nIPV4=h\nPort=8O\nPass=x\n", "Switch rack1: Port '8O' is not a TCP port from 1 to 65535."},
        {"[rack1]\nIPV4=h\n", "Switch rack1 has no password: give Pass= or PassFile=."},
    };
    for (const auto& row : rows) {
        PrivateFile(folder, "c.ini", row.Text);
        try {
            const SwitchesFile config = SwitchesFile::Read(path);
            EXPECT_EQ(row.Message, "");
            const SwitchEntry* entry = config.Find("rack1");
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->Target.Password, "from-file");
            EXPECT_EQ(entry->OutletNames.at(2), "db");
        } catch (const control::ConfigError& failure) {
            EXPECT_NE(row.Message, "");
            EXPECT_NE(std::string(failure.what()).find(row.Message), std::string::npos) << failure.what();
        }
    }
}

// Names become label values: one that is not UTF-8 would lose the switch's whole scrape.
TEST(SwitchesFileTest, NamesThatAreNotUtf8AreRefusedWithTheirPlace) {
    TempFolder folder;
    const std::string path = folder.File("c.ini");
    const std::pair<std::string, std::string> rows[] = {
        {"[rack1]\nIPV4=h\nPass=x\nOutlet3=bad\xff"
         "byte\n",
         "switch rack1: Outlet3 'bad"},
        {"[r\xc3\x28]\nIPV4=h\nPass=x\n", "the section's name"},
        {"[rack1]\nIPV4=h\nPass=x\nOutlet1=\xed\xa0\x80\n", "switch rack1: Outlet1"},
    };
    for (const auto& [text, place] : rows) {
        PrivateFile(folder, "c.ini", text);
        try {
            SwitchesFile::Read(path);
            ADD_FAILURE() << text;
        } catch (const control::ConfigError& failure) {
            EXPECT_NE(std::string(failure.what()).find(place), std::string::npos) << failure.what();
            EXPECT_NE(std::string(failure.what()).find("not valid UTF-8"), std::string::npos)
                << failure.what();
            EXPECT_NE(std::string(failure.what()).find(path), std::string::npos) << failure.what();
        }
    }
    PrivateFile(folder, "c.ini", "[Gerät-1]\nIPV4=h\nPass=x\nOutlet1=Drucker für Büro\n");
    EXPECT_NE(SwitchesFile::Read(path).Find("GERäT-1"), nullptr);
}

// What a YAML reader makes of the document, as JSON: PyYAML's reading is the reference.
nlohmann::json PyYamlReading(const std::string& path) {
    const ProgramResult read = RunProgram(
        {PYTHON3_PATH, "-c",
         "import json, sys, yaml; print(json.dumps(yaml.safe_load(open(sys.argv[1], encoding='utf-8'))))",
         path});
    EXPECT_EQ(read.ExitCode, 0) << read.Err;
    return nlohmann::json::parse(read.Out);
}

// The web configuration means to the exporter what it means to a YAML reader; where a YAML
// reader would quietly keep the last of two keys, the exporter, as strict as the toolkit, refuses.
TEST(WebConfigTest, ReadsTheFileAsAYamlReaderDoes) {
    const char* const documents[] = {
        "# TLS and users\ntls_server_config:\n  cert_file: server.crt\n  key_file: 'server.key'\n"
        "basic_auth_users:\n  prometheus: \"$2y$10$abc\"\n",
        "basic_auth_users:\n  alice: \"$2y$10$abc\" # the scraper\n  bob: '$2y$10$def'   # another\n",
        "basic_auth_users:\n  'o''brien': '$2y$10$abc'\n",
        "basic_auth_users:\n  \"\\x41lice\\u00e9\": \"$2y$10$abc\"\n",
        "basic_auth_users:\n  &a alice: $2y$10$abc\n",
        "basic_auth_users: {alice: $2y$10$abc, bob: \"$2y$10$def\"}\n",
        "basic_auth_users:\n  alice: $2y$10$a#b\n",
        "basic_auth_users:\n  alice: >-\n    $2y$10$folded\n",
        "tls_server_config:\n  cert_file: \"server.crt\" # PEM\n  key_file: server.key\n",
        "---\nbasic_auth_users:\n  alice: $2y$10$abc\n...\n",
        "",
    };
    TempFolder folder;
    const std::string path = folder.File("web.yml");
    for (const char* document : documents) {
        WriteBytes(path, document);
        const nlohmann::json reference = PyYamlReading(path);
        WebConfig config;
        try {
            config = WebConfig::Read(path);
        } catch (const control::ConfigError& failure) {
            ADD_FAILURE() << document << ": " << failure.what();
            continue;
        }
        std::map<std::string, std::string> users;
        std::optional<std::string> cert, key;
        if (reference.is_object() && reference.contains("basic_auth_users"))
            users = reference["basic_auth_users"].get<std::map<std::string, std::string>>();
        if (reference.is_object() && reference.contains("tls_server_config")) {
            cert = reference["tls_server_config"]["cert_file"].get<std::string>();
            key = reference["tls_server_config"]["key_file"].get<std::string>();
        }
        EXPECT_EQ(config.Users, users) << document;
        EXPECT_EQ(config.CertFile, cert) << document;
        EXPECT_EQ(config.KeyFile, key) << document;
    }
}

TEST(WebConfigTest, RefusesWhatTheToolkitRefusesAndNamesTheLine) {
    const std::pair<const char*, const char*> mistakes[] = {
        {"basic_auth_users:\n  alice: $2y$10$abc\nbasic_auth_users:\n  bob: $2y$10$def\n",
         "line 3: 'basic_auth_users' is given twice"},
        {"basic_auth_users:\n  alice: $2y$10$abc\n  alice: $2y$10$def\n", "line 3: 'alice' is given twice"},
        {"http_server_config:\n  http2: false\n", "line 1: 'http_server_config' is not known here"},
        {"basic_auth_users:\n  alice: plain\n", "line 2: the password of alice is no bcrypt hash"},
        {"basic_auth_users:\n  alice:\n", "The password of alice is no text"},
        {"basic_auth_users:\n  alice: [a, b]\n", "The password of alice is no text"},
        {"basic_auth_users: alice\n", "basic_auth_users is no mapping"},
        {"tls_server_config:\n  cert_file: a\n", "needs both cert_file and key_file"},
        {"tls_server_config:\n  client_ca_file: a\n",
         "line 2: 'client_ca_file' is not known in tls_server_config"},
        {"basic_auth_users: [unclosed\n", "line "},
        {"- a\n- b\n", "the file is no mapping"},
    };
    for (const auto& [text, message] : mistakes)
        try {
            WebConfig::Parse(text, "web.yml");
            ADD_FAILURE() << text;
        } catch (const control::ConfigError& failure) {
            EXPECT_NE(std::string(failure.what()).find(message), std::string::npos) << failure.what();
            EXPECT_NE(std::string(failure.what()).find("web.yml"), std::string::npos) << failure.what();
        }
}

} // namespace
} // namespace qdl::test

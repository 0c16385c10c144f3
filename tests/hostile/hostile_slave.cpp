// hostile-slave: a Modbus RTU slave on a new pty that misbehaves on purpose,
// for the end-to-end tests of the exchange rule.
//
// Every holding register holds its own address (0x0604 holds 0x0604) unless
// --reg sets it, so a reply paired with the wrong request shows at once.
// The first line on stdout is the path that clients open; the log goes to
// stderr: "RX <hex>" for each request, "TX <hex>" for each frame queued,
// "stored 0xAAAA = 0xVVVV" for each register written.
//
//   hostile-slave [--station N] [--baud N] [--pace] [--turnaround MS]
//                 [--twice MS] [--second-module] [--echo] [--mute] [--late MS]
//                 [--late-at N] [--other-first S] [--fill VALUE] [--reg ADDR=VALUE ...]
//
//   --pace         every byte sent at the line's character time (10 bits)
//   --turnaround MS  the module's time from a request to its reply (0)
//   --twice MS     every reply sent again MS after its end (0: right after)
//   --second-module  the second reply is another module's at the same
//                  address: its values + 0x1000
//   --echo         every received byte sent back at once, as an RS-485
//                  adapter whose receiver hears its own transmitter does
//   --mute         no module behind the line: nothing but the echo
//   --late MS      the reply to one request (--late-at, the first by
//                  default) comes MS late; the others are answered at once
//   --other-first  another station's reply (values + 0x1000) goes out just
//                  before each reply
//   --fill VALUE   every register holds VALUE instead (runs of one length
//                  then give the same reply, as a fresh module's do)
//
// The module answers station 00 under its own address, as the Corvane module
// does; other stations get no reply. Functions 03, 06 and 16 are served over
// all 65536 registers; any other function gets exception 01. Runs until
// SIGTERM or SIGINT.
//
// The CRC is computed here, not taken from the project's modbus library, so
// that the peer does not share a fault with the code under test.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

volatile std::sig_atomic_t g_stop = 0;

void onSignal(int) { g_stop = 1; }

struct Options {
    long station = 1;
    long baud = 9600;
    bool pace = false;
    long twiceMs = -1; // -1: once
    bool echo = false;
    bool mute = false;
    long lateMs = 0;
    long lateAt = 1;
    long otherStation = 0; // 0: none
    long turnaroundMs = 0;
    long fill = -1; // -1: each register its own address
    bool secondModule = false;
    std::vector<std::pair<long, long>> regs;
};

uint16_t Crc16(const uint8_t *p, size_t n)
{
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

void AppendCrc(Bytes &f)
{
    const uint16_t crc = Crc16(f.data(), f.size());
    f.push_back(uint8_t(crc & 0xFF));
    f.push_back(uint8_t(crc >> 8));
}

bool CrcOk(const Bytes &f)
{
    if (f.size() < 4)
        return false;
    const uint16_t crc = Crc16(f.data(), f.size() - 2);
    return f[f.size() - 2] == uint8_t(crc & 0xFF) && f[f.size() - 1] == uint8_t(crc >> 8);
}

std::string Hex(const Bytes &b)
{
    std::string out;
    char piece[4];
    for (size_t i = 0; i < b.size(); ++i) {
        std::snprintf(piece, sizeof piece, i ? " %02X" : "%02X", b[i]);
        out += piece;
    }
    return out;
}

bool ParseNumber(const char *text, long lo, long hi, long &out)
{
    if (!text || !*text)
        return false;
    errno = 0;
    char *end = nullptr;
    const long v = std::strtol(text, &end, 0);
    if (errno != 0 || *end != '\0' || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

int Usage(const char *why)
{
    std::fprintf(stderr,
                 "hostile-slave: %s\n"
                 "usage: hostile-slave [--station 1..247] [--baud N] [--pace] [--turnaround MS] [--twice MS]\n"
                 "                     [--second-module] [--echo] [--mute]\n"
                 "                     [--late MS] [--late-at N] [--other-first STATION]\n"
                 "                     [--fill VALUE] [--reg ADDR=VALUE ...]\n",
                 why);
    return 2;
}

// Length of the request that starts the buffer, 0 while too little of it is
// there to tell, -1 for a function this slave does not frame.
long RequestLength(const Bytes &in)
{
    if (in.size() < 2)
        return 0;
    switch (in[1]) {
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x06:
        return 8;
    case 0x10:
        return in.size() < 7 ? 0 : 9 + long(in[6]);
    default:
        return -1;
    }
}

class Slave {
public:
    Slave(const Options &o, int master) : m_o(o), m_master(master), m_regs(65536)
    {
        for (size_t a = 0; a < m_regs.size(); ++a)
            m_regs[a] = uint16_t(o.fill >= 0 ? o.fill : long(a));
        for (const auto &r : o.regs)
            m_regs[size_t(r.first)] = uint16_t(r.second & 0xFFFF);
        m_charTime = std::chrono::microseconds(10000000L / o.baud);
    }

    void run()
    {
        while (!g_stop) {
            int waitMs = 100; // looks at the stop flag that often
            if (!m_out.empty()) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_out.begin()->first - Clock::now());
                waitMs = int(std::max<long long>(0, std::min<long long>(waitMs, left.count())));
            }
            pollfd pfd{m_master, POLLIN, 0};
            const int n = ::poll(&pfd, 1, waitMs);
            if (n > 0 && (pfd.revents & POLLIN))
                receive();
            else if (n > 0 && (pfd.revents & (POLLHUP | POLLERR)))
                ::usleep(10000); // no client side open: nothing to read
            send();
        }
    }

private:
    void receive()
    {
        uint8_t buf[4096];
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n <= 0)
            return;
        const Bytes got(buf, buf + n);
        if (m_o.echo) // the adapter's own transmitter, heard as it sends
            m_echoEnd = queue(std::max(Clock::now(), m_echoEnd), got, m_o.pace);
        if (Clock::now() - m_lastByte > std::chrono::milliseconds(100) && !m_in.empty()) {
            std::fprintf(stderr, "-- dropped %zu bytes of no request: %s\n", m_in.size(), Hex(m_in).c_str());
            m_in.clear();
        }
        m_lastByte = Clock::now();
        m_in.insert(m_in.end(), got.begin(), got.end());
        for (;;) {
            const long len = RequestLength(m_in);
            if (len < 0) {
                std::fprintf(stderr, "-- dropped %zu bytes of no request: %s\n", m_in.size(), Hex(m_in).c_str());
                m_in.clear();
                return;
            }
            if (len == 0 || long(m_in.size()) < len)
                return;
            Bytes frame(m_in.begin(), m_in.begin() + len);
            if (!CrcOk(frame)) {
                std::fprintf(stderr, "-- bad CRC, resynchronising: %s\n", Hex(m_in).c_str());
                m_in.erase(m_in.begin());
                continue;
            }
            m_in.erase(m_in.begin(), m_in.begin() + len);
            handle(frame);
        }
    }

    void handle(const Bytes &req)
    {
        std::fprintf(stderr, "RX %s\n", Hex(req).c_str());
        if (req[0] != 0 && long(req[0]) != m_o.station) {
            std::fprintf(stderr, "-- another station's request\n");
            return;
        }
        if (m_o.mute)
            return;
        ++m_requests;
        const Bytes reply = answer(req);
        // The module answers once the request is on the line: after its echo.
        auto at = std::max(Clock::now(), m_echoEnd) + std::chrono::milliseconds(m_o.turnaroundMs);
        if (m_o.lateMs > 0 && m_requests == m_o.lateAt) {
            at += std::chrono::milliseconds(m_o.lateMs);
            std::fprintf(stderr, "-- this reply goes out %ld ms late\n", m_o.lateMs);
        }
        if (m_o.otherStation > 0)
            at = queue(at, otherReply(reply, uint8_t(m_o.otherStation)), m_o.pace);
        at = queue(at, reply, m_o.pace);
        if (m_o.twiceMs >= 0)
            queue(at + std::chrono::milliseconds(m_o.twiceMs), m_o.secondModule ? otherReply(reply, reply[0]) : reply, m_o.pace);
    }

    // The module's answer (the registers written first); the reply carries
    // its own station also for a request to station 00.
    Bytes answer(const Bytes &req)
    {
        const uint8_t fn = req[1];
        const unsigned addr = unsigned(req[2]) << 8 | req[3];
        const unsigned qty = unsigned(req[4]) << 8 | req[5];
        Bytes r{uint8_t(m_o.station), fn};
        auto exception = [&](uint8_t code) {
            r = Bytes{uint8_t(m_o.station), uint8_t(fn | 0x80), code};
            AppendCrc(r);
            return r;
        };
        if (fn == 0x03) {
            if (qty < 1 || qty > 125 || addr + qty > 65536)
                return exception(0x02);
            r.push_back(uint8_t(2 * qty));
            for (unsigned i = 0; i < qty; ++i) {
                r.push_back(uint8_t(m_regs[addr + i] >> 8));
                r.push_back(uint8_t(m_regs[addr + i] & 0xFF));
            }
        } else if (fn == 0x06) {
            store(addr, uint16_t(qty));
            r.insert(r.end(), req.begin() + 2, req.begin() + 6);
        } else if (fn == 0x10) {
            if (qty < 1 || qty > 123 || req[6] != 2 * qty || addr + qty > 65536)
                return exception(0x03);
            for (unsigned i = 0; i < qty; ++i)
                store(addr + i, uint16_t(req[7 + 2 * i] << 8 | req[8 + 2 * i]));
            r.insert(r.end(), req.begin() + 2, req.begin() + 6);
        } else {
            return exception(0x01);
        }
        AppendCrc(r);
        return r;
    }

    void store(unsigned addr, uint16_t value)
    {
        m_regs[addr] = value;
        std::fprintf(stderr, "stored 0x%04X = 0x%04X\n", addr, value);
    }

    // The same reply as another module at station would give it, with
    // other values.
    static Bytes otherReply(const Bytes &reply, uint8_t station)
    {
        Bytes o(reply.begin(), reply.end() - 2);
        o[0] = station;
        if (o[1] == 0x03) {
            for (size_t i = 3; i + 1 < o.size(); i += 2) {
                const auto v = uint16_t((o[i] << 8 | o[i + 1]) + 0x1000);
                o[i] = uint8_t(v >> 8);
                o[i + 1] = uint8_t(v & 0xFF);
            }
        }
        AppendCrc(o);
        return o;
    }

    // Queues bytes to go out at `at` (paced: one byte a character time); the
    // time their last byte has gone.
    Clock::time_point queue(Clock::time_point at, const Bytes &bytes, bool paced)
    {
        std::fprintf(stderr, "TX %s\n", Hex(bytes).c_str());
        if (!paced) {
            m_out.emplace(at, bytes);
            return at;
        }
        // One line: a frame starts only where no other is going out.
        const auto length = m_charTime * long(bytes.size());
        for (bool moved = true; moved;) {
            moved = false;
            for (const auto &busy : m_busy) {
                if (at < busy.second && busy.first < at + length) {
                    at = busy.second;
                    moved = true;
                }
            }
        }
        m_busy.emplace_back(at, at + length);
        for (uint8_t b : bytes) {
            m_out.emplace(at, Bytes{b});
            at += m_charTime;
        }
        return at;
    }

    void send()
    {
        const auto now = Clock::now();
        m_busy.erase(std::remove_if(m_busy.begin(), m_busy.end(), [&](const auto &b) { return b.second < now; }), m_busy.end());
        while (!m_out.empty() && m_out.begin()->first <= now) {
            const Bytes &b = m_out.begin()->second;
            size_t done = 0;
            while (done < b.size()) {
                const ssize_t n = ::write(m_master, b.data() + done, b.size() - done);
                if (n > 0) {
                    done += size_t(n);
                } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    std::fprintf(stderr, "-- write: %s\n", std::strerror(errno));
                    break;
                } else {
                    pollfd pfd{m_master, POLLOUT, 0};
                    ::poll(&pfd, 1, 10);
                }
            }
            m_out.erase(m_out.begin());
        }
    }

    const Options m_o;
    const int m_master;
    std::vector<uint16_t> m_regs;
    std::chrono::microseconds m_charTime{};
    Bytes m_in;
    Clock::time_point m_lastByte{};
    Clock::time_point m_echoEnd{};
    long m_requests = 0;
    std::multimap<Clock::time_point, Bytes> m_out; // equal times keep their order
    std::vector<std::pair<Clock::time_point, Clock::time_point>> m_busy; // paced frames on the line
};

} // namespace

int main(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
        auto number = [&](long lo, long hi, long &out) {
            ++i;
            return ParseNumber(v, lo, hi, out);
        };
        if (a == "--station") {
            if (!number(1, 247, o.station))
                return Usage("--station: expected 1 to 247");
        } else if (a == "--baud") {
            if (!number(50, 4000000, o.baud))
                return Usage("--baud: expected a rate in bits per second");
        } else if (a == "--twice") {
            if (!number(0, 60000, o.twiceMs))
                return Usage("--twice: expected milliseconds");
        } else if (a == "--late") {
            if (!number(1, 600000, o.lateMs))
                return Usage("--late: expected milliseconds");
        } else if (a == "--late-at") {
            if (!number(1, 1000000, o.lateAt))
                return Usage("--late-at: expected a request number from 1");
        } else if (a == "--other-first") {
            if (!number(1, 247, o.otherStation))
                return Usage("--other-first: expected a station from 1 to 247");
        } else if (a == "--turnaround") {
            if (!number(0, 60000, o.turnaroundMs))
                return Usage("--turnaround: expected milliseconds");
        } else if (a == "--fill") {
            if (!number(0, 65535, o.fill))
                return Usage("--fill: expected a value from 0 to 65535");
        } else if (a == "--reg") {
            ++i;
            const char *eq = v ? std::strchr(v, '=') : nullptr;
            long addr = 0, value = 0;
            if (!eq || !ParseNumber(std::string(v, size_t(eq - v)).c_str(), 0, 65535, addr)
                || !ParseNumber(eq + 1, 0, 65535, value))
                return Usage("--reg: expected ADDR=VALUE, e.g. 0x001F=5");
            o.regs.emplace_back(addr, value);
        } else if (a == "--pace") {
            o.pace = true;
        } else if (a == "--echo") {
            o.echo = true;
        } else if (a == "--second-module") {
            o.secondModule = true;
        } else if (a == "--mute") {
            o.mute = true;
        } else {
            return Usage(("unknown argument " + a).c_str());
        }
    }

    int master = -1, client = -1;
    char name[256] = {};
    termios raw{};
    cfmakeraw(&raw);
    if (::openpty(&master, &client, name, &raw, nullptr) != 0) {
        std::fprintf(stderr, "hostile-slave: openpty: %s\n", std::strerror(errno));
        return 1;
    }
    // The client side stays open here too, so that the pty lives between the
    // opens of the programs under test.
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);

    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    std::printf("%s\n", name);
    std::fflush(stdout);
    std::fprintf(stderr, "station %ld on %s%s%s%s%s\n", o.station, name, o.echo ? ", echoing" : "",
                 o.mute ? ", no module" : "", o.twiceMs >= 0 ? ", answering twice" : "",
                 o.pace ? ", paced" : "");

    Slave(o, master).run();

    std::fprintf(stderr, "-- stopped\n");
    ::close(client);
    ::close(master);
    return 0;
}

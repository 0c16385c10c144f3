// rtu-test-slave: a Modbus RTU slave built on libmodbus, for end-to-end tests.
//
// It makes its own pseudo-terminal and serves holding registers on it, so that
// the tool is checked against a Modbus implementation that is not ours. The
// first line on stdout is the path that clients open; the log goes to stderr.
//
//   rtu-test-slave [--baud N] [--slave N] [--count N] [--reg ADDR=VALUE ...]
//
// libmodbus opens the pty's client side by its path and sets it to the rate
// and 8N1 (that handle also keeps the pty alive between the client's opens);
// requests are then read from and replies written to the pty's master side.
// Registers 0 .. count-1 are served; a read beyond them gets exception 02.
// As any RTU slave, it stays silent for another station and for broadcasts
// (station 0). Runs until SIGTERM or SIGINT.
#include <modbus.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pty.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void onSignal(int) { g_stop = 1; }

bool parseNumber(const char *text, long lo, long hi, long &out)
{
    if (!text || !*text)
        return false;
    errno = 0;
    char *end = nullptr;
    const long v = std::strtol(text, &end, 0); // decimal, or hexadecimal with 0x
    if (errno != 0 || *end != '\0' || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

int usage(const char *why)
{
    std::fprintf(stderr,
                 "rtu-test-slave: %s\n"
                 "usage: rtu-test-slave [--baud N] [--slave 1..247] [--count 1..65536]"
                 " [--reg ADDR=VALUE ...]\n"
                 "  VALUE is 0..65535, or -32768..-1 for its two's complement\n",
                 why);
    return 2;
}

std::string hex(const uint8_t *bytes, int n)
{
    std::string out;
    char piece[4];
    for (int i = 0; i < n; ++i) {
        std::snprintf(piece, sizeof piece, i ? " %02X" : "%02X", bytes[i]);
        out += piece;
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    long baud = 9600, slave = 1, count = 0x0800;
    std::vector<std::pair<long, long>> regs;
    for (int i = 1; i < argc; i += 2) { // every option takes one value
        const std::string a = argv[i];
        const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--baud") {
            if (!parseNumber(v, 50, 4000000, baud))
                return usage("--baud: expected a rate in bits per second");
        } else if (a == "--slave") {
            if (!parseNumber(v, 1, 247, slave))
                return usage("--slave: expected a station address from 1 to 247");
        } else if (a == "--count") {
            if (!parseNumber(v, 1, 65536, count))
                return usage("--count: expected 1 to 65536 registers");
        } else if (a == "--reg") {
            const char *eq = v ? std::strchr(v, '=') : nullptr;
            long addr = 0, value = 0;
            if (!eq || !parseNumber(std::string(v, size_t(eq - v)).c_str(), 0, 65535, addr) ||
                !parseNumber(eq + 1, -32768, 65535, value))
                return usage("--reg: expected ADDR=VALUE, e.g. 0x0028=250");
            regs.emplace_back(addr, value);
        } else if (a == "--help" || a == "-h") {
            usage("a Modbus RTU slave on a new pty, for tests");
            return 0;
        } else {
            return usage(("unknown argument " + a).c_str());
        }
    }
    for (const auto &r : regs) {
        if (r.first >= count)
            return usage("--reg: the register lies beyond --count");
    }

    int master = -1, client = -1;
    char name[256] = {};
    if (openpty(&master, &client, name, nullptr, nullptr) != 0) {
        std::fprintf(stderr, "rtu-test-slave: openpty: %s\n", std::strerror(errno));
        return 1;
    }

    modbus_t *ctx = modbus_new_rtu(name, int(baud), 'N', 8, 1);
    if (!ctx || modbus_set_slave(ctx, int(slave)) != 0 || modbus_connect(ctx) != 0) {
        std::fprintf(stderr, "rtu-test-slave: libmodbus on %s: %s\n", name, modbus_strerror(errno));
        return 1;
    }
    // libmodbus now holds (and has configured) the client side; our own
    // handle from openpty is not needed.
    ::close(client);
    const int held = modbus_get_socket(ctx);
    modbus_set_socket(ctx, master);

    modbus_mapping_t *map = modbus_mapping_new(0, 0, int(count), 0);
    if (!map) {
        std::fprintf(stderr, "rtu-test-slave: mapping: %s\n", modbus_strerror(errno));
        return 1;
    }
    for (const auto &r : regs)
        map->tab_registers[r.first] = uint16_t(r.second & 0xFFFF);

    // libmodbus waits again after a signal, so the wait for a request ends
    // every 100 ms to look at the stop flag.
    modbus_set_indication_timeout(ctx, 0, 100000);
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    std::printf("%s\n", name);
    std::fflush(stdout);
    std::fprintf(stderr, "station %ld at %ld 8N1 on %s, registers 0x0000..0x%04lX\n", slave, baud, name, count - 1);

    uint8_t req[MODBUS_RTU_MAX_ADU_LENGTH];
    while (!g_stop) {
        const int n = modbus_receive(ctx, req);
        if (g_stop)
            break;
        if (n > 0) {
            std::fprintf(stderr, "RX %s\n", hex(req, n).c_str());
            const int sent = modbus_reply(ctx, req, n, map);
            if (sent < 0)
                std::fprintf(stderr, "-- reply failed: %s\n", modbus_strerror(errno));
            else
                std::fprintf(stderr, "-- replied with %d bytes\n", sent);
        } else if (n == 0) {
            std::fprintf(stderr, "-- ignored a request for another station\n");
        } else if (errno != EINTR && errno != ETIMEDOUT) {
            std::fprintf(stderr, "-- receive: %s\n", modbus_strerror(errno));
            if (errno != EMBBADCRC && errno != EMBBADDATA)
                usleep(10000); // a line error that repeats must not spin
        }
    }

    std::fprintf(stderr, "-- stopped\n");
    modbus_mapping_free(map);
    modbus_set_socket(ctx, held);
    modbus_close(ctx);
    modbus_free(ctx);
    ::close(master);
    return 0;
}

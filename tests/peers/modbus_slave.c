/* A MODBUS RTU slave with the PX95R72's registers, built on Debian's libmodbus (3.1.6), so that
 * the tool's frames meet a MODBUS stack other than our own simulator's; with --tcp, the same
 * sensor behind a MODBUS TCP server of libmodbus's (modbus_tcp_listen, modbus_receive,
 * modbus_reply) on 127.0.0.1:PORT, as a gateway with that one sensor behind it. libmodbus frames a
 * request by the length its function code implies and gives up on a frame whose bytes stop for
 * longer than the byte timeout; neither is relaxed here.
 *
 *   px_modbus_slave DEVICE [--baud RATE] [--address N] [--lux RAW] [--byte-timeout MS]
 *                          [--state-file PATH] [--ignore-250] [--trace]
 *   px_modbus_slave --tcp PORT [--address N] [--lux RAW] [--state-file PATH] [--trace]
 *
 * RATE is 2400, 4800, 9600 (default) or 19200, 8N1; N is 1..247 (default 1), the addresses a
 * libmodbus RTU slave can take. RAW is the illuminance register (default 12345). MS is
 * libmodbus's byte timeout (default 500, libmodbus's own default). --state-file keeps
 * "address A" and "registers R0 .. R9" there, rewritten whole after every change. --ignore-250
 * leaves requests to 250 to libmodbus, which takes them for another slave's, as a MODBUS device
 * that is no PX95R72 would: then only a poll of its own address finds it. --trace turns on
 * libmodbus's own debug output (bytes as <..> received and [..] sent).
 *
 * Over TCP (PORT 0: a free one) the first line is "ready modbus-tcp://127.0.0.1:PORT address N";
 * a request for the sensor's unit is answered by libmodbus, one for any other unit (the address
 * read's 250 among them) with exception 0B, "gateway target device failed to respond", as a
 * gateway answers for a device that gave no reply. One client at a time; the next is accepted
 * when it leaves.
 *
 * One line on stdout per frame, flushed at once:
 *   ready DEVICE baud RATE address N
 *   rx 01 03 00 00 00 0A C5 CD -> reply 25 bytes
 *   rx FA 03 00 00 00 01 91 81 -> tx 01 03 02 30 39 6C 56 (address 250, answered by hand)
 *   rx 02 03 00 00 00 01 84 39 -> silent (for address 2, not 1)
 *   rejected: Invalid CRC: 01 03 00 00 00 0A C5 CE
 *   rejected: Connection timed out (the line went quiet inside a frame)
 *   ignored 01 03 00 00 00 (read as the reply of the slave addressed before): Invalid CRC
 *   ignored 01 .. (read as the reply of the slave addressed before, cut short): Connection ...
 *   ignored nothing: no reply came within the response timeout
 *   state address 1 registers 12345 466 10000 0 20000 813 4065 0 30000 1
 */
#include <modbus.h>

#include <arpa/inet.h>
#include <errno.h>
#include <math.h>
#include <netinet/in.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

enum {
    kRegisterCount = 10,
    kParameterCount = 8,
    kFirstParameter = 0x0A01, /* register 2 */
    kAddressRegister = 0x0B00,
    kAnyAddress = 250, /* every sensor answers it, whatever its own address */
    kHighestSlave = 247,
    kReadHolding = 3,
    kWriteSingle = 6,
};

static const char* g_stateFile;

static void Log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    fflush(stdout);
}

static void HexText(const uint8_t* bytes, int count, char* text, size_t size) {
    size_t used = 0;
    text[0] = '\0';
    for (int i = 0; i < count && used + 4 < size; ++i)
        used += (size_t)snprintf(text + used, size - used, i == 0 ? "%02X" : " %02X", bytes[i]);
}

static uint16_t Crc16(const uint8_t* bytes, int count) {
    uint16_t crc = 0xFFFF;
    for (int i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (uint16_t)((crc >> 1) ^ 0xA001) : (uint16_t)(crc >> 1);
    }
    return crc;
}

static bool CrcHolds(const uint8_t* frame, int length) {
    const uint16_t crc = Crc16(frame, length - 2);
    return frame[length - 2] == (crc & 0xFF) && frame[length - 1] == (crc >> 8);
}

/* The length libmodbus 3.1.6 reads for a request (an "indication"): address and function, the
 * fields its function implies, the data they announce, the CRC. */
static int IndicationLength(const uint8_t* m) {
    const int function = m[1];
    int meta = 0;
    int data = 0;
    if (function <= MODBUS_FC_WRITE_SINGLE_REGISTER) {
        meta = 4;
    } else if (function == MODBUS_FC_WRITE_MULTIPLE_COILS ||
               function == MODBUS_FC_WRITE_MULTIPLE_REGISTERS) {
        meta = 5;
        data = m[6];
    } else if (function == MODBUS_FC_MASK_WRITE_REGISTER) {
        meta = 6;
    } else if (function == MODBUS_FC_WRITE_AND_READ_REGISTERS) {
        meta = 9;
        data = m[10];
    }
    return 2 + meta + data + 2;
}

/* The length libmodbus reads for a reply (a "confirmation"), as it does for the reply it expects
 * from another slave after a request addressed to that slave. */
static int ConfirmationLength(const uint8_t* m) {
    const int function = m[1];
    int meta = 1;
    int data = 0;
    if (function == MODBUS_FC_WRITE_SINGLE_COIL || function == MODBUS_FC_WRITE_SINGLE_REGISTER ||
        function == MODBUS_FC_WRITE_MULTIPLE_COILS ||
        function == MODBUS_FC_WRITE_MULTIPLE_REGISTERS)
        meta = 4;
    else if (function == MODBUS_FC_MASK_WRITE_REGISTER)
        meta = 6;
    if (function <= MODBUS_FC_READ_INPUT_REGISTERS || function == MODBUS_FC_REPORT_SLAVE_ID ||
        function == MODBUS_FC_WRITE_AND_READ_REGISTERS)
        data = m[2];
    return 2 + meta + data + 2;
}

/* 4..20 mA over the display span in hundredths of a milliampere, as the sensor computes it. */
static uint16_t CurrentFor(const uint16_t* r) {
    const double span = (double)r[8] - (double)r[7];
    if (span <= 0.0)
        return 400;
    const unsigned point = r[9] <= 4 ? r[9] : 0;
    const double lux = r[0] / pow(10.0, point);
    const long hundredths = lround(400.0 + 1600.0 * (lux - r[7]) / span);
    return (uint16_t)(hundredths < 400 ? 400 : hundredths > 2000 ? 2000 : hundredths);
}

static void ReportState(int address, const uint16_t* r) {
    char registers[128] = "";
    size_t used = 0;
    for (int i = 0; i < kRegisterCount; ++i)
        used += (size_t)snprintf(registers + used, sizeof registers - used, " %u", r[i]);
    Log("state address %d registers%s\n", address, registers);
    if (g_stateFile == NULL)
        return;
    /* Written aside and renamed, so that a reader never sees half a file. */
    char temporary[4096];
    snprintf(temporary, sizeof temporary, "%s.tmp", g_stateFile);
    FILE* file = fopen(temporary, "w");
    if (file == NULL)
        return;
    fprintf(file, "address %d\nregisters%s\n", address, registers);
    fclose(file);
    rename(temporary, g_stateFile);
}

struct Sensor {
    modbus_t* ctx;
    modbus_mapping_t* registers;  /* 0..9, read with function 3 */
    modbus_mapping_t* parameters; /* 0x0A01..0x0A08, written with function 6 */
    modbus_mapping_t* address;    /* 0x0B00 */
    int own;
};

static void Refresh(struct Sensor* s) {
    s->registers->tab_registers[1] = CurrentFor(s->registers->tab_registers);
}

static void TakeParameters(struct Sensor* s) {
    memcpy(s->registers->tab_registers + 2, s->parameters->tab_registers,
           kParameterCount * sizeof(uint16_t));
    Refresh(s);
}

/* A request for our own address (or a broadcast), framed and checked by libmodbus. Over TCP the
 * MBAP header comes first: `m` is the unit (the address) and the PDU after it. */
static void Answer(struct Sensor* s, const uint8_t* req, int length) {
    char rx[3 * MODBUS_TCP_MAX_ADU_LENGTH];
    HexText(req, length, rx, sizeof rx);
    const uint8_t* m = req + modbus_get_header_length(s->ctx) - 1;
    const int function = m[1];
    const int reg = m[2] << 8 | m[3];
    const int value = m[4] << 8 | m[5];
    int sent = 0;
    bool changed = false;
    if (function == kReadHolding) {
        Refresh(s);
        sent = modbus_reply(s->ctx, req, length, s->registers);
    } else if (function == kWriteSingle && reg >= kFirstParameter &&
               reg < kFirstParameter + kParameterCount) {
        sent = modbus_reply(s->ctx, req, length, s->parameters);
        TakeParameters(s);
        changed = true;
    } else if (function == kWriteSingle && reg == kAddressRegister) {
        if (value >= 1 && value <= kHighestSlave) {
            /* The echo goes out from the old address; the new one holds from the next frame. */
            sent = modbus_reply(s->ctx, req, length, s->address);
            s->own = value;
            modbus_set_slave(s->ctx, value);
            changed = true;
        } else {
            sent = modbus_reply_exception(s->ctx, req, MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
        }
    } else if (function == kWriteSingle) {
        sent = modbus_reply_exception(s->ctx, req, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
    } else {
        sent = modbus_reply_exception(s->ctx, req, MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
    }
    if (m[0] == MODBUS_BROADCAST_ADDRESS && modbus_get_header_length(s->ctx) == 1)
        Log("rx %s -> broadcast, no reply\n", rx);
    else if (sent == 5)
        Log("rx %s -> reply 5 bytes (exception)\n", rx);
    else
        Log("rx %s -> reply %d bytes\n", rx, sent);
    if (changed)
        ReportState(s->own, s->registers->tab_registers);
}

/* A request to 250, which libmodbus takes for another slave's: checked and answered here, from
 * our own address. Returns false when the frame gets no answer. */
static bool AnswerAnyAddress(struct Sensor* s, const uint8_t* req, int length) {
    char rx[3 * MODBUS_RTU_MAX_ADU_LENGTH];
    char tx[3 * MODBUS_RTU_MAX_ADU_LENGTH];
    HexText(req, length, rx, sizeof rx);
    if (!CrcHolds(req, length)) {
        Log("rejected: Invalid CRC: %s\n", rx);
        return false;
    }
    const int function = req[1];
    const int reg = req[2] << 8 | req[3];
    const int value = req[4] << 8 | req[5];
    uint8_t reply[MODBUS_RTU_MAX_ADU_LENGTH] = {(uint8_t)s->own, (uint8_t)function};
    int size = 2;
    bool changed = false;
    int newAddress = 0;
    if (function == kReadHolding && (value < 1 || value > MODBUS_MAX_READ_REGISTERS)) {
        reply[1] |= 0x80;
        reply[size++] = MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE;
    } else if (function == kReadHolding && reg + value > kRegisterCount) {
        reply[1] |= 0x80;
        reply[size++] = MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS;
    } else if (function == kReadHolding) {
        Refresh(s);
        reply[size++] = (uint8_t)(2 * value);
        for (int r = reg; r < reg + value; ++r) {
            reply[size++] = (uint8_t)(s->registers->tab_registers[r] >> 8);
            reply[size++] = (uint8_t)(s->registers->tab_registers[r] & 0xFF);
        }
    } else if (function == kWriteSingle &&
               ((reg >= kFirstParameter && reg < kFirstParameter + kParameterCount) ||
                (reg == kAddressRegister && value >= 1 && value <= kHighestSlave))) {
        memcpy(reply + 2, req + 2, 4);
        size = 6;
        if (reg == kAddressRegister)
            newAddress = value;
        else
            s->parameters->tab_registers[reg - kFirstParameter] = (uint16_t)value;
        changed = true;
    } else {
        reply[1] |= 0x80;
        reply[size++] = function != kWriteSingle  ? MODBUS_EXCEPTION_ILLEGAL_FUNCTION
                        : reg == kAddressRegister ? MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE
                                                  : MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS;
    }
    /* libmodbus appends the CRC; byte 0 stays ours. */
    modbus_send_raw_request(s->ctx, reply, size);
    const uint16_t crc = Crc16(reply, size);
    reply[size++] = (uint8_t)(crc & 0xFF);
    reply[size++] = (uint8_t)(crc >> 8);
    HexText(reply, size, tx, sizeof tx);
    Log("rx %s -> tx %s (address %d, answered by hand)\n", rx, tx, kAnyAddress);
    if (changed) {
        TakeParameters(s);
        if (newAddress != 0) {
            s->own = newAddress;
            modbus_set_slave(s->ctx, newAddress);
        }
        ReportState(s->own, s->registers->tab_registers);
    }
    return true;
}

/* After a request that is not for its slave, libmodbus reads the next frame as that slave's reply
 * and drops it. This is that read; what it took goes to the log. */
static void IgnoredConfirmation(struct Sensor* s, uint8_t* req, bool quiet) {
    memset(req, 0, 8);
    errno = 0;
    modbus_receive(s->ctx, req);
    const int error = errno;
    if (req[0] == 0 && req[1] == 0) {
        if (!quiet)
            Log("ignored nothing: no reply came within the response timeout\n");
        return;
    }
    if (error == ETIMEDOUT) {
        /* How much came before the pause is not told; the first byte is sure. */
        Log("ignored %02X .. (read as the reply of the slave addressed before, cut short): %s\n",
            req[0], modbus_strerror(error));
        return;
    }
    char text[3 * MODBUS_RTU_MAX_ADU_LENGTH];
    const int length = ConfirmationLength(req);
    HexText(req, length < MODBUS_RTU_MAX_ADU_LENGTH ? length : MODBUS_RTU_MAX_ADU_LENGTH, text,
            sizeof text);
    Log("ignored %s (read as the reply of the slave addressed before)%s%s\n", text,
        error != 0 ? ": " : "", error != 0 ? modbus_strerror(error) : "");
}

static int Usage(void) {
    fprintf(stderr, "usage: px_modbus_slave DEVICE [--baud 2400|4800|9600|19200] [--address "
                    "1..247] [--lux RAW] [--byte-timeout MS] [--state-file PATH] [--ignore-250] "
                    "[--trace]\n"
                    "       px_modbus_slave --tcp PORT [--address 1..247] [--lux RAW] "
                    "[--state-file PATH] [--trace]\n");
    return 2;
}

/* The TCP server: each client in turn, each request answered by libmodbus or, for another unit,
 * with the gateway's 0B. Returns when the listening socket fails. */
static int ServeTcp(struct Sensor* s, long port) {
    const int server = modbus_tcp_listen(s->ctx, 1);
    if (server < 0) {
        fprintf(stderr, "px_modbus_slave: cannot listen on %ld: %s\n", port,
                modbus_strerror(errno));
        return 1;
    }
    struct sockaddr_in bound;
    socklen_t size = sizeof bound;
    if (getsockname(server, (struct sockaddr*)&bound, &size) != 0)
        return 1;
    Log("ready modbus-tcp://127.0.0.1:%d address %d\n", ntohs(bound.sin_port), s->own);
    int listening = server;
    for (;;) {
        if (modbus_tcp_accept(s->ctx, &listening) < 0) {
            if (errno == EINTR)
                continue;
            Log("listening gone: %s\n", modbus_strerror(errno));
            return 1;
        }
        Log("tcp connected\n");
        uint8_t req[MODBUS_TCP_MAX_ADU_LENGTH];
        for (;;) {
            errno = 0;
            const int rc = modbus_receive(s->ctx, req);
            if (rc < 0 && errno == EMBBADDATA) {
                Log("rejected: %s\n", modbus_strerror(errno));
                continue;
            }
            if (rc < 0) {
                Log("tcp disconnected: %s\n", modbus_strerror(errno));
                break;
            }
            if (rc == 0)
                continue;
            if (req[6] != s->own) {
                char rx[3 * MODBUS_TCP_MAX_ADU_LENGTH];
                HexText(req, rc, rx, sizeof rx);
                modbus_reply_exception(s->ctx, req, MODBUS_EXCEPTION_GATEWAY_TARGET);
                Log("rx %s -> exception 0B (unit %d, not %d)\n", rx, req[6], s->own);
                continue;
            }
            Answer(s, req, rc);
        }
        close(modbus_get_socket(s->ctx));
        modbus_set_socket(s->ctx, -1);
    }
}

int main(int argc, char** argv) {
    setvbuf(stdout, NULL, _IOLBF, 0);
    const char* device = NULL;
    long baud = 9600;
    long own = 1;
    long lux = 12345;
    long byteTimeoutMs = 500;
    bool trace = false;
    bool ignoreAnyAddress = false;
    long tcpPort = -1;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (strcmp(arg, "--baud") == 0 && hasValue)
            baud = strtol(argv[++i], NULL, 10);
        else if (strcmp(arg, "--address") == 0 && hasValue)
            own = strtol(argv[++i], NULL, 10);
        else if (strcmp(arg, "--lux") == 0 && hasValue)
            lux = strtol(argv[++i], NULL, 10);
        else if (strcmp(arg, "--byte-timeout") == 0 && hasValue)
            byteTimeoutMs = strtol(argv[++i], NULL, 10);
        else if (strcmp(arg, "--state-file") == 0 && hasValue)
            g_stateFile = argv[++i];
        else if (strcmp(arg, "--tcp") == 0 && hasValue)
            tcpPort = strtol(argv[++i], NULL, 10);
        else if (strcmp(arg, "--trace") == 0)
            trace = true;
        else if (strcmp(arg, "--ignore-250") == 0)
            ignoreAnyAddress = true;
        else if (arg[0] != '-' && device == NULL)
            device = arg;
        else
            return Usage();
    }
    if (tcpPort > 65535 || (tcpPort >= 0 && device != NULL))
        return Usage();
    if ((tcpPort < 0 && device == NULL) ||
        (baud != 2400 && baud != 4800 && baud != 9600 && baud != 19200) || own < 1 ||
        own > kHighestSlave || lux < 0 || lux > 65535 || byteTimeoutMs < 1 || byteTimeoutMs > 10000)
        return Usage();

    struct Sensor s = {0};
    s.own = (int)own;
    s.ctx = tcpPort >= 0 ? modbus_new_tcp("127.0.0.1", (int)tcpPort)
                         : modbus_new_rtu(device, (int)baud, 'N', 8, 1);
    s.registers = modbus_mapping_new_start_address(0, 0, 0, 0, 0, kRegisterCount, 0, 0);
    s.parameters =
        modbus_mapping_new_start_address(0, 0, 0, 0, kFirstParameter, kParameterCount, 0, 0);
    s.address = modbus_mapping_new_start_address(0, 0, 0, 0, kAddressRegister, 1, 0, 0);
    if (s.ctx == NULL || s.registers == NULL || s.parameters == NULL || s.address == NULL) {
        fprintf(stderr, "px_modbus_slave: %s\n", modbus_strerror(errno));
        return 1;
    }
    /* The defaults the tool's range hints name, as the sensor leaves the factory. */
    const uint16_t defaults[kParameterCount] = {10000, 0, 20000, 813, 4065, 0, 30000, 1};
    memcpy(s.parameters->tab_registers, defaults, sizeof defaults);
    s.registers->tab_registers[0] = (uint16_t)lux;
    TakeParameters(&s);

    modbus_set_debug(s.ctx, trace);
    modbus_set_slave(s.ctx, s.own);
    if (tcpPort >= 0) {
        ReportState(s.own, s.registers->tab_registers);
        const int status = ServeTcp(&s, tcpPort);
        modbus_mapping_free(s.address);
        modbus_mapping_free(s.parameters);
        modbus_mapping_free(s.registers);
        modbus_free(s.ctx);
        return status;
    }
    /* libmodbus's defaults, set here so that the log and the tests can rely on them: 0.5 s
     * between two bytes of a frame, and 0.5 s for the reply of another slave it waits for. */
    const uint32_t byteTimeoutUs = (uint32_t)byteTimeoutMs * 1000;
    modbus_set_byte_timeout(s.ctx, byteTimeoutUs / 1000000, byteTimeoutUs % 1000000);
    modbus_set_response_timeout(s.ctx, 0, 500000);
    if (modbus_connect(s.ctx) != 0) {
        fprintf(stderr, "px_modbus_slave: cannot open %s: %s\n", device, modbus_strerror(errno));
        return 1;
    }
    modbus_flush(s.ctx);
    ReportState(s.own, s.registers->tab_registers);
    Log("ready %s baud %ld address %d\n", device, baud, s.own);

    uint8_t req[MODBUS_RTU_MAX_ADU_LENGTH];
    bool confirmationDue = false;
    for (;;) {
        if (confirmationDue) {
            confirmationDue = false;
            IgnoredConfirmation(&s, req, false);
            continue;
        }
        memset(req, 0, sizeof req);
        errno = 0;
        const int rc = modbus_receive(s.ctx, req);
        char rx[3 * MODBUS_RTU_MAX_ADU_LENGTH];
        HexText(req, IndicationLength(req), rx, sizeof rx);
        if (rc > 0) {
            Answer(&s, req, rc);
        } else if (rc == 0 && req[0] == kAnyAddress && !ignoreAnyAddress) {
            /* Answered here: no other slave's reply follows, so drop libmodbus's wait for one
             * at once rather than let it swallow the next request. */
            if (AnswerAnyAddress(&s, req, IndicationLength(req))) {
                modbus_set_response_timeout(s.ctx, 0, 1);
                IgnoredConfirmation(&s, req, true);
                modbus_set_response_timeout(s.ctx, 0, 500000);
            } else {
                confirmationDue = true;
            }
        } else if (rc == 0) {
            Log("rx %s -> silent (for address %d, not %d)\n", rx, req[0], s.own);
            confirmationDue = true;
        } else if (errno == EMBBADCRC) {
            Log("rejected: %s: %s\n", modbus_strerror(errno), rx);
        } else if (errno == ETIMEDOUT) {
            Log("rejected: %s (the line went quiet inside a frame)\n", modbus_strerror(errno));
        } else if (errno == EMBBADDATA) {
            Log("rejected: %s\n", modbus_strerror(errno));
        } else if (errno != EINTR) {
            Log("line gone: %s\n", modbus_strerror(errno));
            break;
        }
    }
    modbus_mapping_free(s.address);
    modbus_mapping_free(s.parameters);
    modbus_mapping_free(s.registers);
    modbus_close(s.ctx);
    modbus_free(s.ctx);
    return 0;
}

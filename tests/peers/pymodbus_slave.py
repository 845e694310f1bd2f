#!/usr/bin/python3
"""A MODBUS RTU slave with the PX95R72's registers on Debian's pymodbus (3.0), so that the tool's
frames meet a MODBUS stack other than our own simulator's; with --tcp, the same sensor behind
pymodbus's MODBUS TCP server on 127.0.0.1:PORT.

    pymodbus_slave.py DEVICE [--baud RATE] [--address N] [--lux RAW] [--state-file PATH]
                             [--ignore-250]
    pymodbus_slave.py --tcp PORT [--address N] [--lux RAW] [--state-file PATH] [--ignore-250]

Over TCP (PORT 0: a free one) the first line is "ready modbus-tcp://127.0.0.1:PORT address N".
pymodbus answers its unit and 250 (the address read) with the transaction identifier of the
request and the sensor's own address as the unit, as a gateway that names the device that
answered; any other unit gets pymodbus's exception 0B (gateway target device failed to
respond). One line "tcp tx ..." for each reply.

RATE is 2400, 4800, 9600 (default) or 19200, 8N1; N is 1..250 (default 1); RAW is the
illuminance register (default 12345). --state-file keeps "address A" and "registers R0 .. R9"
there, rewritten whole after every change. --ignore-250 leaves requests to 250 unanswered, as a
MODBUS device that is no PX95R72 would: then only a poll of its own address finds it.

pymodbus's serial server (ModbusRtuFramer) frames requests by the length their function code
implies and knows no line timing: bytes left over after a frame stay in its buffer and become the
start of the next frame, until a frame fails its CRC or names another address, which drops the
whole buffer. Nothing of that is relaxed here; the framer below only reports what pymodbus
decides.

One line on stdout per frame:
    ready DEVICE baud RATE address N
    rx 01 03 00 00 00 0A C5 CD -> tx 01 03 14 30 39 ...
    rx 02 03 00 00 00 01 84 39 -> silent (for address 2, not 1)
    rejected: bad CRC: 00 01 03 00 00 00 0A C5
    state address 1 registers 12345 466 10000 0 20000 813 4065 0 30000 1
"""

import argparse
import asyncio
import logging
import os
import sys

from pymodbus.datastore import ModbusServerContext
from pymodbus.exceptions import NoSuchSlaveException
from pymodbus.pdu import ExceptionResponse, ModbusExceptions
from pymodbus.server import StartAsyncSerialServer, StartAsyncTcpServer
from pymodbus.transaction import ModbusRtuFramer, ModbusSocketFramer

REGISTER_COUNT = 10
FIRST_PARAMETER = 0x0A01  # register 2
LAST_PARAMETER = 0x0A08  # register 9
ADDRESS_REGISTER = 0x0B00
ANY_ADDRESS = 250  # every sensor answers it, whatever its own address
READ_HOLDING = 3
WRITE_SINGLE = 6


def log(text):
    print(text, flush=True)


def hex_text(data):
    return " ".join(f"{b:02X}" for b in data)


class Sensor:
    """The registers and the address; what both the datastore and the replies work on."""

    def __init__(self, address, lux, state_file):
        self.address = address
        # The defaults the tool's range hints name, as the sensor leaves the factory.
        self.registers = [lux, 0, 10000, 0, 20000, 813, 4065, 0, 30000, 1]
        self.pending_address = None
        self.changed = False
        self.state_file = state_file
        self.refresh()

    def refresh(self):
        """Register 1: 4..20 mA over the display span, in hundredths of a milliampere."""
        r = self.registers
        span = r[8] - r[7]
        if span <= 0:
            r[1] = 400
            return
        point = r[9] if r[9] <= 4 else 0
        lux = r[0] / 10**point
        # C's lround: halves away from zero, not Python's round-half-even.
        hundredths = int(400.0 + 1600.0 * (lux - r[7]) / span + 0.5)
        r[1] = max(400, min(2000, hundredths))

    def report(self):
        registers = " ".join(str(v) for v in self.registers)
        log(f"state address {self.address} registers {registers}")
        if self.state_file:
            # Written aside and renamed, so that a reader never sees half a file.
            temporary = self.state_file + ".tmp"
            with open(temporary, "w", encoding="ascii") as file:
                file.write(f"address {self.address}\nregisters {registers}\n")
            os.replace(temporary, self.state_file)


class SensorStore:
    """The slave context pymodbus's requests run against: registers 0..9 for function 3, the
    parameters at 0x0A01..0x0A08 and the address at 0x0B00 for function 6. A request outside
    them gets pymodbus's own exception 02."""

    def __init__(self, sensor):
        self.sensor = sensor

    def validate(self, function, address, count=1):
        if function == READ_HOLDING:
            return 0 <= address and address + count <= REGISTER_COUNT
        if function == WRITE_SINGLE:
            return FIRST_PARAMETER <= address <= LAST_PARAMETER or address == ADDRESS_REGISTER
        return False

    def getValues(self, function, address, count=1):  # pylint: disable=invalid-name
        sensor = self.sensor
        if function == WRITE_SINGLE and address == ADDRESS_REGISTER:
            return [sensor.pending_address]
        if function == WRITE_SINGLE:
            return [sensor.registers[2 + address - FIRST_PARAMETER]]
        sensor.refresh()
        return sensor.registers[address : address + count]

    def setValues(self, function, address, values):  # pylint: disable=invalid-name
        del function
        sensor = self.sensor
        if address == ADDRESS_REGISTER:
            # Takes effect after the echo, which goes out from the old address.
            sensor.pending_address = values[0]
            return
        sensor.registers[2 + address - FIRST_PARAMETER] = values[0]
        sensor.refresh()
        sensor.changed = True


class SensorContext(ModbusServerContext):
    """Our address and 250 lead to the one store. pymodbus's own context holds unit ids up to 247
    only, so the lookup is ours; the filtering of other addresses stays pymodbus's."""

    def __init__(self, sensor, answer_any_address):
        self.sensor = sensor
        self.store = SensorStore(sensor)
        self.answer_any_address = answer_any_address
        super().__init__(slaves={sensor.address: self.store}, single=False)

    def slaves(self):
        if self.answer_any_address:
            return [self.sensor.address, ANY_ADDRESS]
        return [self.sensor.address]

    def __contains__(self, unit):
        return unit in self.slaves()

    def __iter__(self):
        return iter([(unit, self.store) for unit in self.slaves()])

    def __getitem__(self, unit):
        if unit in self.slaves():
            return self.store
        raise NoSuchSlaveException(f"no slave {unit}")


SENSOR = None


def make_reply(response):
    """pymodbus's response manipulator: the reply comes from our own address, also for a request
    to 250, and an address change takes effect once its echo is built."""
    sensor = SENSOR
    reply_from = sensor.address
    if sensor.pending_address is not None:
        value, sensor.pending_address = sensor.pending_address, None
        if 1 <= value <= ANY_ADDRESS:
            sensor.address = value
            sensor.changed = True
        else:
            response = ExceptionResponse(WRITE_SINGLE, ModbusExceptions.IllegalValue)
    response.unit_id = reply_from
    response.transaction_id = reply_from
    return response, False


class ReportingRtuFramer(ModbusRtuFramer):
    """pymodbus's RTU framer, unchanged, with a log line for each frame it takes or drops."""

    request = b""

    def _frame(self):
        size = self._header.get("len", 0)
        return self._buffer[:size] if size else self._buffer

    def _dropped_with(self):
        rest = self._buffer[len(self._frame()) :]
        return f" (dropped with it: {hex_text(rest)})" if rest else ""

    def checkFrame(self):
        good = super().checkFrame()
        if not good:
            log(f"rejected: bad CRC: {hex_text(self._frame())}{self._dropped_with()}")
        return good

    def _validate_unit_id(self, units, single):
        good = super()._validate_unit_id(units, single)
        if not good:
            log(
                f"rx {hex_text(self._frame())} -> silent (for address {self._header['uid']}, "
                f"not {SENSOR.address}){self._dropped_with()}"
            )
        return good

    def _process(self, callback, error=False):
        self.request = bytes(self._frame())
        try:
            super()._process(callback, error)
        except Exception as exc:
            log(f"rejected: {exc}: {hex_text(self.request)}")
            raise

    def buildPacket(self, message):
        packet = super().buildPacket(message)
        note = f" (address {ANY_ADDRESS})" if self.request[:1] == bytes([ANY_ADDRESS]) else ""
        log(f"rx {hex_text(self.request)} -> tx {hex_text(packet)}{note}")
        if SENSOR.changed:
            SENSOR.changed = False
            SENSOR.report()
        return packet


def make_tcp_reply(response):
    """Over TCP the reply keeps its request's transaction identifier, and names the sensor's own
    address as its unit, also for a request to 250; an address change takes effect as on RTU.
    The gateway's 0B for another unit names the unit asked."""
    transaction, asked = response.transaction_id, response.unit_id
    sensor_units = (SENSOR.address, ANY_ADDRESS)
    response, skip = make_reply(response)
    response.transaction_id = transaction
    if asked not in sensor_units:
        response.unit_id = asked
    return response, skip


class ReportingSocketFramer(ModbusSocketFramer):
    """pymodbus's MODBUS TCP framer, unchanged, with a log line for each reply."""

    def buildPacket(self, message):
        packet = super().buildPacket(message)
        log(f"tcp tx {hex_text(packet)}")
        if SENSOR.changed:
            SENSOR.changed = False
            SENSOR.report()
        return packet


async def serve_tcp(arguments):
    context = SensorContext(SENSOR, not arguments.ignore_250)
    # Every unit reaches the context, which raises NoSuchSlaveException for the units that are
    # not the sensor's: pymodbus answers those with 0B, where its framer would drop them.
    context.single = True
    server = await StartAsyncTcpServer(
        context=context,
        framer=ReportingSocketFramer,
        address=("127.0.0.1", arguments.tcp),
        response_manipulator=make_tcp_reply,
        ignore_missing_slaves=False,
        defer_start=True,
    )
    task = asyncio.create_task(server.serve_forever())
    await server.serving
    port = server.server.sockets[0].getsockname()[1]
    SENSOR.report()
    log(f"ready modbus-tcp://127.0.0.1:{port} address {SENSOR.address}")
    await task


async def serve(arguments):
    server = await StartAsyncSerialServer(
        context=SensorContext(SENSOR, not arguments.ignore_250),
        framer=ReportingRtuFramer,
        port=arguments.device,
        baudrate=arguments.baud,
        bytesize=8,
        parity="N",
        stopbits=1,
        response_manipulator=make_reply,
        ignore_missing_slaves=True,
        defer_start=True,
    )
    await server.start()
    if server.transport is None:
        log(f"cannot open {arguments.device}")
        sys.exit(1)
    SENSOR.report()
    log(f"ready {arguments.device} baud {arguments.baud} address {SENSOR.address}")
    await server.serve_forever()


def main():
    global SENSOR  # pylint: disable=global-statement
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("device", nargs="?")
    parser.add_argument("--tcp", type=int, choices=range(0, 65536), metavar="PORT")
    parser.add_argument("--baud", type=int, choices=(2400, 4800, 9600, 19200), default=9600)
    parser.add_argument("--address", type=int, choices=range(1, ANY_ADDRESS + 1), default=1,
                        metavar="1..250")
    parser.add_argument("--lux", type=int, choices=range(0, 65536), default=12345,
                        metavar="0..65535")
    parser.add_argument("--state-file")
    parser.add_argument("--ignore-250", action="store_true")
    arguments = parser.parse_args()
    # pymodbus's own warnings and errors (a request it cannot decode) go into the same log.
    logging.basicConfig(stream=sys.stdout, level=logging.DEBUG if os.environ.get("PYMODBUS_DEBUG") else logging.WARNING,
                        format="pymodbus %(levelname)s: %(message)s")
    if (arguments.device is None) == (arguments.tcp is None):
        parser.error("a DEVICE or --tcp PORT, not both")
    SENSOR = Sensor(arguments.address, arguments.lux, arguments.state_file)
    asyncio.run(serve_tcp(arguments) if arguments.tcp is not None else serve(arguments))


if __name__ == "__main__":
    main()

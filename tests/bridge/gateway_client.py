#!/usr/bin/python3
# A third-party Modbus TCP client (Debian's pymodbus) for the gateway tests:
#   gateway_client.py HOST PORT '[["read", 1, 40, 12], ["write", 1, 760, 5], ...]'
# prints one JSON list: per request {"values": [...]}, {"ok": true}, {"exception": code}
# or {"error": "..."}; exits 2 when it cannot connect.
import json
import sys

from pymodbus.client import ModbusTcpClient


def main():
    host, port, ops = sys.argv[1], int(sys.argv[2]), json.loads(sys.argv[3])
    client = ModbusTcpClient(host, port=port, timeout=10)
    if not client.connect():
        print(json.dumps([{"error": "cannot connect"}]))
        return 2
    out = []
    for op in ops:
        kind, unit, address = op[0], op[1], op[2]
        try:
            if kind == "read":
                r = client.read_holding_registers(address, op[3], slave=unit)
            elif kind == "input":
                r = client.read_input_registers(address, op[3], slave=unit)
            elif kind == "write":
                r = client.write_register(address, op[3], slave=unit)
            elif kind == "writes":
                r = client.write_registers(address, op[3], slave=unit)
            else:
                out.append({"error": "unknown op " + kind})
                continue
        except Exception as e:  # the test reads the text
            out.append({"error": str(e)})
            continue
        if r.isError():
            code = getattr(r, "exception_code", None)
            out.append({"exception": code} if code is not None else {"error": str(r)})
        elif hasattr(r, "registers") and kind in ("read", "input"):
            out.append({"values": list(r.registers)})
        else:
            out.append({"ok": True})
    client.close()
    print(json.dumps(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())

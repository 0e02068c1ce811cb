"""An independent VISA client (pyvisa with the pure-Python backend) talks to the simulated instrument.

The client finds the VXI-11 core channel through the simulator's own portmapper, so the check holds
whatever else on the machine is registered with the system portmapper. Where the simulator did take
the system registration, a second simulator started beside it must leave that registration alone.
Both simulators must exit cleanly (under the sanitizers, with no leak report)."""
import subprocess
import sys

import pyvisa
from pyvisa_py.protocols import rpc

LINES = ("SOCKET", "VXI11", "PORTMAPPER")
# The simulator's VXI-11 device, found through whichever portmapper the client asks.
VXI11_NAME = "TCPIP0::127.0.0.1::inst0::INSTR"


def start(simulator):
    proc = subprocess.Popen([simulator], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    names = dict(proc.stdout.readline().split(None, 1) for _ in LINES)
    return proc, {k: v.strip() for k, v in names.items()}


def registered(names):
    return not names["VXI11"].startswith("unregistered")


def stop(proc, label):
    proc.stdin.close()
    status = proc.wait(timeout=10)
    if status != 0:
        print(f"{label} simulator exited with status {status}", file=sys.stderr)
    return status == 0


def registered_port():
    """The port the system portmapper names for the VXI-11 core channel, 0 when none."""
    try:
        mapper = rpc.TCPPortMapperClient("127.0.0.1", 2000)
        try:
            return mapper.get_port((0x0607AF, 1, rpc.IPPROTO_TCP, 0))
        finally:
            mapper.close()
    except (OSError, rpc.RPCError):
        return 0


def check_registration(simulator, first):
    if not registered(first):
        # Another live instrument holds the system registration; the simulator rightly left it.
        print(f"the system registration was left alone: {first['VXI11']}")
        return True
    second, second_names = start(simulator)
    held = registered_port()
    ok = stop(second, "second")
    if registered(second_names) or held != int(first["PORTMAPPER"]):
        print("the second simulator took over the first one's portmapper registration", file=sys.stderr)
        return False
    return ok


def main(simulator):
    proc, names = start(simulator)
    ok = False
    try:
        if not check_registration(simulator, names):
            return 1
        # pyvisa-py asks the portmapper at this port for the core channel.
        rpc.PMAP_PORT = int(names["PORTMAPPER"])
        rm = pyvisa.ResourceManager("@py")
        checks = [("SOCKET", names["SOCKET"]), ("VXI11", VXI11_NAME)]
        for kind, name in checks:
            inst = rm.open_resource(name, read_termination="\n", write_termination="\n", timeout=5000)
            idn = inst.query("*IDN?")
            inst.write("SOUR1:VOLT 12.5")
            volt = inst.query("SOUR1:VOLT?")
            inst.close()
            print(f"{kind} {name}: {idn} / {volt}")
            if "TVN40-15" not in idn or volt != "12.5":
                return 1
        rm.close()
        ok = True
    finally:
        ok = stop(proc, "first") and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))

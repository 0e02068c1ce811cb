"""An independent VISA client (pyvisa with the pure-Python backend) talks to the simulated instrument.

A second simulator started beside the first must leave the first one's portmapper registration alone,
and both must exit cleanly (under the sanitizers, with no leak report)."""
import subprocess
import sys

import pyvisa


def start(simulator):
    proc = subprocess.Popen([simulator], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    names = dict(proc.stdout.readline().split(None, 1) for _ in range(2))
    return proc, {k: v.strip() for k, v in names.items()}


def stop(proc, label):
    proc.stdin.close()
    status = proc.wait(timeout=10)
    if status != 0:
        print(f"{label} simulator exited with status {status}", file=sys.stderr)
    return status == 0


def main(simulator):
    proc, names = start(simulator)
    ok = False
    try:
        second, second_names = start(simulator)
        second_ok = stop(second, "second")
        if not second_names["VXI11"].startswith("unregistered"):
            print("the second simulator took over the first one's portmapper registration", file=sys.stderr)
            return 1
        if not second_ok:
            return 1
        rm = pyvisa.ResourceManager("@py")
        checks = [("SOCKET", "TVN40-15"), ("VXI11", "TVN40-15")]
        for kind, model in checks:
            name = names[kind]
            if name.startswith("unregistered"):
                print(f"{kind}: the simulator could not register with rpcbind", file=sys.stderr)
                return 1
            inst = rm.open_resource(name, read_termination="\n", write_termination="\n", timeout=5000)
            idn = inst.query("*IDN?")
            inst.write("SOUR1:VOLT 12.5")
            volt = inst.query("SOUR1:VOLT?")
            inst.close()
            print(f"{kind} {name}: {idn} / {volt}")
            if model not in idn or volt != "12.5":
                return 1
        rm.close()
        ok = True
    finally:
        ok = stop(proc, "first") and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))

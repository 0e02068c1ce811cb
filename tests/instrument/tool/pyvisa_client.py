"""An independent VISA client (pyvisa with the pure-Python backend) talks to the simulated instrument."""
import subprocess
import sys

import pyvisa


def main(simulator):
    proc = subprocess.Popen([simulator], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        names = dict(proc.stdout.readline().split(None, 1) for _ in range(2))
        names = {k: v.strip() for k, v in names.items()}
        rm = pyvisa.ResourceManager("@py")
        checks = [("SOCKET", "TVN40-15"), ("VXI11", "BKF30-5")]
        for kind, model in checks:
            name = names[kind]
            if name == "unregistered":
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
        return 0
    finally:
        proc.stdin.close()
        proc.wait(timeout=10)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))

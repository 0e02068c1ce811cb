#!/usr/bin/env python3
"""Installs the project into a scratch prefix and holds what the installed platform runtime exports
against the runtime's installed headers (include/tavrolendc/platform and the Vi types):

- every symbol libtdcplatform.so exports is declared by one of them: each scope of its demangled
  name is a namespace, class, struct, union or enumeration those headers declare, and its own name
  is a name they use;
- every function they declare at namespace scope between the API marks is exported.

Usage: install_runtime_exports.py <build dir> <scratch prefix> <libdir>
"""
import pathlib
import re
import shutil
import subprocess
import sys

# Symbols a shared library may carry without any header declaring them. None are expected today:
# the runtime has no version nodes, and the linker puts _init and _fini in the dynamic section, not
# among the symbols; they are named here so that a linker that does list them is not a failure.
ALLOWED = {"_init", "_fini"}

SPECIAL_PREFIXES = ("typeinfo name for ", "typeinfo for ", "vtable for ", "VTT for ", "guard variable for ",
                    "construction vtable for ", "non-virtual thunk to ", "virtual thunk to ",
                    "covariant return thunk to ")


def fail(message):
    print(message, file=sys.stderr)
    sys.exit(1)


def strip_code(text):
    """The header's code without comments and string or character literals."""
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    text = re.sub(r"//[^\n]*", "", text)
    text = re.sub(r'u?8?"(\\.|[^"\\])*"', '""', text)
    return re.sub(r"'(\\.|[^'\\])*'", "''", text)


def remove_groups(text, opening, closing):
    """text without every balanced opening...closing group."""
    out, depth = [], 0
    for ch in text:
        if ch == opening:
            depth += 1
        elif ch == closing and depth:
            depth -= 1
        elif depth == 0:
            out.append(ch)
    return "".join(out)


def split_scopes(name):
    """The components of a qualified name, split at '::' outside template arguments and parameters."""
    parts, depth, current, i = [], 0, "", 0
    while i < len(name):
        ch = name[i]
        if ch in "<(":
            depth += 1
        elif ch in ">)":
            depth -= 1
        if depth == 0 and name.startswith("::", i):
            parts.append(current)
            current, i = "", i + 2
            continue
        current += ch
        i += 1
    parts.append(current)
    return parts


def entity(demangled):
    """The qualified name a demangled symbol stands for, as components: (name, is_function) pairs."""
    for prefix in SPECIAL_PREFIXES:
        if demangled.startswith(prefix):
            demangled = demangled[len(prefix):]
    demangled = demangled.replace("[abi:cxx11]", "")
    demangled = re.sub(r"\s+const$", "", demangled)
    # operator names hold characters that would read as groups.
    demangled = re.sub(r"operator(\(\)|\[\]|<<=?|>>=?|[<>]=?|->\*?|[^\w\s(]+)", "operator", demangled)
    without_templates = remove_groups(demangled, "<", ">")
    components = []
    for part in split_scopes(without_templates):
        is_function = part.endswith(")")
        name = remove_groups(part, "(", ")").strip()
        # A function template's name carries its return type in front.
        name = name.split()[-1] if name else name
        components.append((name.lstrip("~"), is_function))
    # The last component of a function symbol is the function; its parameters were removed above.
    return components


def declared_names(headers):
    scopes, tokens = set(), set()
    for header in headers:
        code = strip_code(header.read_text())
        for match in re.finditer(r"\b(?:namespace|class|struct|union|enum(?:\s+class)?)\s+([A-Za-z_][\w:]*)", code):
            scopes.update(part for part in match.group(1).split("::") if part)
        tokens.update(re.findall(r"[A-Za-z_]\w*", code))
    return scopes, tokens


def undeclared_exports(exports, scopes, tokens):
    wrong = []
    for mangled, demangled in exports:
        if mangled in ALLOWED:
            continue
        components = entity(demangled)
        *outer, (own, _) = components
        ok = all(name in scopes or (is_function and name in tokens) for name, is_function in outer)
        if not ok or own not in tokens:
            wrong.append(demangled)
    return wrong


def api_functions(headers):
    """The functions the headers declare at namespace scope between the API marks, qualified."""
    found = set()
    for header in headers:
        code = strip_code(header.read_text())
        in_api, namespaces, depth, scope_depths, statement = False, [], 0, [], ""
        for line in code.split("\n"):
            stripped = line.strip()
            if stripped.startswith("#"):
                continue
            if stripped == "TDC_PLATFORM_API_BEGIN":
                in_api = True
                continue
            if stripped == "TDC_PLATFORM_API_END":
                in_api = False
                continue
            for ch in line + "\n":
                if ch == "{":
                    opener = statement.strip()
                    match = re.fullmatch(r"namespace\s+([\w:]+)", opener)
                    if match:
                        namespaces.append(match.group(1))
                        scope_depths.append(depth + 1)
                    elif opener == 'extern ""':
                        scope_depths.append(depth + 1)
                        namespaces.append("")
                    depth += 1
                    statement = ""
                elif ch == "}":
                    if scope_depths and scope_depths[-1] == depth:
                        scope_depths.pop()
                        namespaces.pop()
                    depth -= 1
                    statement = ""
                elif ch == ";":
                    at_namespace_scope = depth == (scope_depths[-1] if scope_depths else 0)
                    if in_api and at_namespace_scope:
                        name = declared_function(statement)
                        if name:
                            found.add("::".join([n for n in namespaces if n] + [name]))
                    statement = ""
                else:
                    statement += ch
    return found


def declared_function(statement):
    text = " ".join(statement.split())
    if "(" not in text or re.search(r"\b(inline|constexpr|consteval|typedef|using|template|static|friend|"
                                    r"static_assert|return)\b", text):
        return None
    head = text[: text.index("(")]
    if "=" in head:
        return None
    match = re.search(r"(operator\s*\S+|[A-Za-z_]\w*)\s*$", head)
    if not match or " " not in head.strip() or match.group(1).isupper():
        return None  # a macro's use, or no return type
    return match.group(1).replace(" ", "")


def main():
    build, prefix, libdir = sys.argv[1:4]
    prefix = pathlib.Path(prefix)
    shutil.rmtree(prefix, ignore_errors=True)
    subprocess.run(["cmake", "--install", build, "--prefix", str(prefix)], check=True, stdout=subprocess.DEVNULL)
    library = prefix / libdir / "libtdcplatform.so.1"
    listing = subprocess.run(["nm", "-D", "--defined-only", str(library)], capture_output=True, text=True,
                             check=True).stdout
    mangled = [line.split()[-1].split("@")[0] for line in listing.splitlines() if line.strip()]
    demangled = subprocess.run(["c++filt"], input="\n".join(mangled), capture_output=True, text=True,
                               check=True).stdout.splitlines()
    if len(mangled) != len(demangled) or not mangled:
        fail(f"cannot read the symbols of {library}")
    exports = list(zip(mangled, demangled))

    root = prefix / "include" / "tavrolendc"
    headers = sorted((root / "platform").rglob("*.h")) + [root / "vitypes.h"]
    scopes, tokens = declared_names(headers)
    wrong = undeclared_exports(exports, scopes, tokens)
    if wrong:
        fail(f"{library} exports {len(wrong)} symbols that no installed header declares:\n  " + "\n  ".join(wrong))

    exported = set()
    for mangled_name, name in exports:
        if name.startswith(SPECIAL_PREFIXES):
            continue
        exported.add("::".join(component for component, _ in entity(name)))
    missing = sorted(api_functions(headers) - exported)
    if missing:
        fail(f"{library} does not export {len(missing)} functions that its installed headers declare:\n  "
             + "\n  ".join(missing))
    print(f"{len(exports)} exports, each declared by an installed header; every declared function exported")
    shutil.rmtree(prefix, ignore_errors=True)


if __name__ == "__main__":
    main()

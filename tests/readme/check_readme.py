#!/usr/bin/env python3
"""Runs the examples of README.md, so that the guide says what velin really does.

Usage: check_readme.py VELIN README PROJECT

A fenced block takes part through the words after its language:

  sh example              run with bash in a fresh copy of PROJECT (the fixture project), with
                          `velin` on PATH and HOME an empty directory; every command must exit
                          with 0, 1 or 2 (clean, format or lint findings), and no "error:" or
                          "warning:" line may reach stderr
  yaml example            the same for the `run:` lines of a CI workflow
  python before / after   a pair: `velin format -` turns the first into the second
  python unchanged        `velin format -` leaves it as it is and `velin check -` finds nothing
  python script           saved as a script in a directory without configuration and checked:
                          its inline configuration loads without a message
  toml defaults           every key holds its default as `velin schema` gives it, and the block
                          loads as a velin.toml without a message
  toml example            loads without a message: as pyproject.toml when it has [tool.velin]
                          tables, else as velin.toml, in a fresh copy of PROJECT
  text output: COMMAND    the block occurs in what COMMAND prints (stdout, then stderr), run in
                          a fresh copy of PROJECT
  lua example, json example
                          a language client's setting: the server command it names answers
                          the handshake, formats a document and shuts down cleanly

Every failure is listed; the exit status is 1 when there is one. With VELIN_UPDATE_GOLDEN=1 the
`after` blocks, and the `text output:` blocks that COMMAND does not print, are rewritten from
what velin prints, for review.
"""

import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import tomllib
from pathlib import Path

FAILURES = []
UPDATE = os.environ.get("VELIN_UPDATE_GOLDEN") == "1"
# Blocks to rewrite in update mode: (line of the opening fence, new content).
UPDATES = []


def fail(where, message):
    FAILURES.append(f"README.md:{where}: {message}")


def blocks(text):
    """The fenced blocks: (line of the opening fence, info words, content)."""
    found = []
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        match = re.match(r"^(\s*)```(.*)$", lines[i])
        if not match:
            i += 1
            continue
        indent, info = match.group(1), match.group(2).strip()
        start = i + 1
        body = []
        i += 1
        while i < len(lines) and lines[i].strip() != "```":
            line = lines[i]
            body.append(line[len(indent):] if line.startswith(indent) else line.lstrip())
            i += 1
        found.append((start, info, "\n".join(body) + "\n"))
        i += 1
    return found


class Sandbox:
    """A scratch directory with `velin` on PATH, an empty HOME and a copy of the project."""

    def __init__(self, velin, project):
        self.root = Path(tempfile.mkdtemp(prefix="velin-readme-"))
        bin_dir = self.root / "bin"
        bin_dir.mkdir()
        (bin_dir / "velin").symlink_to(Path(velin).resolve())
        self.home = self.root / "home"
        self.home.mkdir()
        self.project = self.root / "project"
        if project is not None:
            shutil.copytree(project, self.project)
        else:
            self.project.mkdir()
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("VELIN_") and k not in ("XDG_CACHE_HOME", "XDG_CONFIG_HOME", "CI", "GITHUB_ACTIONS")}
        env.update(HOME=str(self.home), PATH=f"{bin_dir}:{os.environ.get('PATH', '/usr/bin:/bin')}",
                   NO_COLOR="1", ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "detect_leaks=0"))
        self.env = env

    def run(self, args, stdin=None):
        return subprocess.run(args, cwd=self.project, env=self.env, input=stdin, capture_output=True, text=True,
                              timeout=120)

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)


def messages(stderr):
    return [line for line in stderr.splitlines() if line.startswith(("error:", "warning:"))]


# Every command of a script must end with 0, 1 or 2; a larger status stops it with 99.
SCRIPT_PREAMBLE = """set -o pipefail
trap 'status=$?; if (( status > 2 )); then echo "README example failed with status $status: $BASH_COMMAND" >&2; exit 99; fi' ERR
"""


def run_script(velin, project, where, script):
    box = Sandbox(velin, project)
    try:
        result = box.run(["bash", "-c", SCRIPT_PREAMBLE + script + "true\n"])
        if result.returncode != 0:
            fail(where, f"the example exits with {result.returncode}:\n{result.stderr}")
        for line in messages(result.stderr):
            fail(where, f"the example prints `{line}`")
    finally:
        box.close()


def format_stdin(velin, text, args=("format", "-")):
    box = Sandbox(velin, None)
    try:
        return box.run(["velin", *args], stdin=text)
    finally:
        box.close()


def schema_default(schema, dotted):
    """The default the schema gives the key at `dotted` (a list of keys), following $refs."""
    defs = schema.get("$defs", {})

    def resolve(node):
        while isinstance(node, dict) and "$ref" in node:
            node = defs[node["$ref"].split("/")[-1]]
        if isinstance(node, dict) and "allOf" in node and len(node["allOf"]) == 1:
            merged = dict(node)
            merged.update(resolve(node["allOf"][0]))
            return merged
        return node

    node = resolve(schema)
    default = None
    for key in dotted:
        properties = node.get("properties", {})
        if key not in properties:
            # A default of the enclosing table may hold the key (the rules' sub-tables).
            if isinstance(default, dict) and key in default:
                default = default[key]
                node = {}
                continue
            raise KeyError(".".join(dotted))
        child = properties[key]
        default = child.get("default", resolve(child).get("default"))
        node = resolve(child)
    return default


def leaves(table, prefix=()):
    for key, value in table.items():
        if isinstance(value, dict):
            yield from leaves(value, prefix + (key,))
        else:
            yield prefix + (key,), value


def check_defaults(velin, project, where, text, schema):
    try:
        table = tomllib.loads(text)
    except tomllib.TOMLDecodeError as error:
        fail(where, f"not TOML: {error}")
        return
    for dotted, value in leaves(table):
        try:
            default = schema_default(schema, dotted)
        except KeyError:
            fail(where, f"`{'.'.join(dotted)}` is not a key of `velin schema`")
            continue
        if isinstance(value, bool) and isinstance(default, dict) and "enabled" in default:
            default = default["enabled"]  # a rule's switch stands for its `enabled`
        if default != value:
            fail(where, f"`{'.'.join(dotted)}` shows {value!r}; its default is {default!r}")
    check_config(velin, project, where, text)


def check_config(velin, project, where, text):
    box = Sandbox(velin, project)
    try:
        for name in ("velin.toml", "pyproject.toml", ".config/velin.toml"):
            (box.project / name).unlink(missing_ok=True)
        target = "pyproject.toml" if re.search(r"^\[\[?tool\.velin", text, re.M) else "velin.toml"
        (box.project / target).write_text(text)
        result = box.run(["velin", "check", "--no-cache", "."])
        if result.returncode > 2:
            fail(where, f"as {target}: `velin check` exits with {result.returncode}:\n{result.stderr}")
        for line in messages(result.stderr):
            fail(where, f"as {target}: `{line}`")
    finally:
        box.close()


def check_script(velin, where, text):
    box = Sandbox(velin, None)
    try:
        (box.project / "script.py").write_text(text)
        result = box.run(["velin", "check", "--no-cache", "script.py"])
        if result.returncode > 2:
            fail(where, f"`velin check` exits with {result.returncode}:\n{result.stderr}")
        for line in messages(result.stderr):
            fail(where, f"`{line}`")
    finally:
        box.close()


def check_output(velin, project, where, command, text):
    box = Sandbox(velin, project)
    try:
        result = box.run(["bash", "-c", command])
        printed = result.stdout + result.stderr
        if not text.strip() or text not in printed:
            if UPDATE:
                UPDATES.append((int(where), printed))
            else:
                fail(where, f"`{command}` does not print the block; it prints:\n{printed}")
    finally:
        box.close()


def lsp_session(velin, where, command):
    """Starts `command` as a language server, formats one document and shuts it down."""
    box = Sandbox(velin, None)
    try:
        server = subprocess.Popen(command, cwd=box.project, env=box.env, stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)

        def send(message):
            body = json.dumps(message).encode()
            server.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
            server.stdin.flush()

        def receive():
            length = None
            while True:
                line = server.stdout.readline()
                if not line:
                    raise EOFError("the server closed its output")
                if line in (b"\r\n", b"\n"):
                    break
                name, _, value = line.decode().partition(":")
                if name.lower() == "content-length":
                    length = int(value)
            return json.loads(server.stdout.read(length))

        def request(ident, method, params):
            send({"jsonrpc": "2.0", "id": ident, "method": method, "params": params})
            while True:
                message = receive()
                if message.get("id") == ident and "method" not in message:
                    return message
                if "id" in message and "method" in message:  # a request of the server's
                    send({"jsonrpc": "2.0", "id": message["id"], "result": None})

        uri = (box.project / "a.py").as_uri()
        initialized = request(1, "initialize", {"processId": os.getpid(), "rootUri": box.project.as_uri(),
                                                "capabilities": {}})
        if not initialized.get("result", {}).get("capabilities", {}).get("documentFormattingProvider"):
            fail(where, f"`{shlex.join(command)}` does not offer formatting: {initialized}")
        send({"jsonrpc": "2.0", "method": "initialized", "params": {}})
        send({"jsonrpc": "2.0", "method": "textDocument/didOpen",
              "params": {"textDocument": {"uri": uri, "languageId": "python", "version": 1, "text": "x=1\n"}}})
        formatted = request(2, "textDocument/formatting",
                            {"textDocument": {"uri": uri}, "options": {"tabSize": 4, "insertSpaces": True}})
        if apply_edits("x=1\n", formatted.get("result") or []) != "x = 1\n":
            fail(where, f"`{shlex.join(command)}` does not format `x=1`: {formatted}")
        request(3, "shutdown", None)
        send({"jsonrpc": "2.0", "method": "exit"})
        server.stdin.close()
        status = server.wait(timeout=30)
        if status != 0:
            fail(where, f"`{shlex.join(command)}` exits with {status}: {server.stderr.read().decode()}")
    except (EOFError, OSError, subprocess.TimeoutExpired, ValueError) as error:
        fail(where, f"`{shlex.join(command)}`: {error}")
        server.kill()
    finally:
        box.close()


def apply_edits(text, edits):
    """`text` with LSP text edits applied (ASCII text: every encoding counts alike)."""
    starts = [0]
    for line in text.splitlines(keepends=True):
        starts.append(starts[-1] + len(line))

    def offset(position):
        return starts[min(position["line"], len(starts) - 1)] + position["character"]

    for edit in sorted(edits, key=lambda e: offset(e["range"]["start"]), reverse=True):
        text = text[:offset(edit["range"]["start"])] + edit["newText"] + text[offset(edit["range"]["end"]):]
    return text


def client_command(info, text):
    """The server command a client setting names."""
    if info.startswith("lua"):
        match = re.search(r"cmd\s*=\s*\{([^}]*)\}", text)
        return re.findall(r'"([^"]*)"', match.group(1)) if match else None
    setting = json.loads(text)
    found = []

    def walk(node):
        if isinstance(node, dict):
            if "command" in node:
                found.append([node["command"], *node.get("args", [])])
            for value in node.values():
                walk(value)

    walk(setting)
    return found[0] if found else None


def rewrite(readme, updates):
    """Replaces the content of the blocks that open at the given lines."""
    lines = readme.read_text().split("\n")
    for start, content in sorted(updates, reverse=True):
        end = start
        while lines[end].strip() != "```":
            end += 1
        lines[start:end] = content.rstrip("\n").split("\n") if content else []
    readme.write_text("\n".join(lines))


def main():
    velin, readme, project = sys.argv[1:4]
    text = Path(readme).read_text()
    schema = json.loads(subprocess.run([velin, "schema"], capture_output=True, text=True, check=True).stdout)
    counts = {}
    before = None
    for line, info, body in blocks(text):
        words = info.split()
        if len(words) < 2:
            continue
        where = str(line)
        counts[info.split(":")[0]] = counts.get(info.split(":")[0], 0) + 1
        if words[:2] == ["sh", "example"]:
            run_script(velin, project, where, body)
        elif words[:2] == ["yaml", "example"]:
            commands = [m.group(1) for m in re.finditer(r"^\s*(?:-\s+)?run:\s*(.+)$", body, re.M)]
            if not commands:
                fail(where, "a workflow example without a `run:` line")
            run_script(velin, project, where, "\n".join(commands) + "\n")
        elif words[:2] == ["python", "before"]:
            before = (where, body)
        elif words[:2] == ["python", "after"]:
            if before is None:
                fail(where, "an `after` block without a `before` block")
                continue
            result = format_stdin(velin, before[1])
            if result.stdout != body and UPDATE:
                UPDATES.append((line, result.stdout))
            elif result.stdout != body:
                fail(where, f"`velin format` turns the block at line {before[0]} into:\n{result.stdout}{result.stderr}")
            before = None
        elif words[:2] == ["python", "unchanged"]:
            result = format_stdin(velin, body)
            if result.stdout != body:
                fail(where, f"`velin format` changes the block:\n{result.stdout}{result.stderr}")
            result = format_stdin(velin, body, ("check", "-"))
            if result.returncode != 0:
                fail(where, f"`velin check` exits with {result.returncode}:\n{result.stdout}{result.stderr}")
        elif words[:2] == ["python", "script"]:
            check_script(velin, where, body)
        elif words[:2] == ["toml", "defaults"]:
            check_defaults(velin, project, where, body, schema)
        elif words[:2] == ["toml", "example"]:
            check_config(velin, project, where, body)
        elif words[0] == "text" and info.startswith("text output:"):
            check_output(velin, project, where, info.split(":", 1)[1].strip(), body)
        elif words[:2] in (["lua", "example"], ["json", "example"]):
            command = client_command(words[0], body)
            if not command:
                fail(where, "a client setting without a server command")
            else:
                lsp_session(velin, where, command)
        else:
            fail(where, f"`{info}`: no such kind of example")
    if before is not None:
        fail(before[0], "a `before` block without an `after` block")
    if UPDATES:
        rewrite(Path(readme), UPDATES)
    for message in FAILURES:
        print(message)
    summary = ", ".join(f"{n} {kind}" for kind, n in sorted(counts.items()))
    print(f"README examples: {summary}; {len(FAILURES)} failed")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())

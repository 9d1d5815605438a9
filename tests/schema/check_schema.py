"""Checks `velin schema` with a real JSON Schema validator, and against velin's own reader.

Usage: /usr/bin/python3 check_schema.py VELIN_BINARY SOURCE_ROOT

1. The printed document equals the golden file byte for byte and is a valid draft 2020-12
   schema (the validator's meta-schema check).
2. Every configuration under good/, bad/ and split/ (TOML turned into JSON with tomllib; a
   pyproject.toml contributes its [tool.velin] table, a script its inline block's) is judged by
   the schema, with the integer formats "uint" and "uint32" checked, and by velin's reader
   (`velin cache compact` in a directory holding that configuration): good/ both accept, bad/
   both refuse, split/ as the table SPLIT says and why.
3. `velin schema | head -1` exits 0 with nothing on stderr.

The validator is Debian's python3-jsonschema; it must be importable by this interpreter. A
missing validator fails the check, it never skips it.
"""
import json
import os
import subprocess
import sys
import tempfile
import tomllib
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

try:
    import jsonschema
    from jsonschema import Draft202012Validator, FormatChecker
except ImportError as error:
    sys.exit(f"FAIL: the JSON Schema validator is not importable by {sys.executable} ({error}); "
             "install python3-jsonschema (scripts/setup)")

# Configurations velin and the schema judge differently on purpose: (schema accepts, reader
# accepts, why). Everything else under split/ would be a fault.
SPLIT = {
    'target_version_3_256.toml': (
        True, False,
        'the schema checks the "major.minor" shape only; the reader also needs each number to '
        'fit in 8 bits, and 256 does not'),
    'policy_table_form.toml': (
        False, True,
        'the reader also takes the single-entry table form of the choice, which the schema does '
        'not advertise: it documents the two strings only'),
    'allow_pattern_unclosed_class.toml': (
        True, False,
        'the schema sees a string; whether it is a valid glob only the glob compiler can tell'),
}

# Both accept, but the reader says something: unknown keys are not refused by the schema
# (it says nothing of keys outside the described set) and the reader warns and goes on.
EXPECTED_WARNINGS = {
    'unknown_keys.toml': [
        'warning: unknown key `future-key` in [tool.velin]',
        'warning: unknown key `rules.align-equals.max-shfit` in [tool.velin]',
        'warning: unknown key `rules.no-such-rule` in [tool.velin]',
    ],
}

failures = []


def fail(message):
    failures.append(message)
    print('FAIL: ' + message)


def format_checker():
    checker = FormatChecker(formats=())

    def is_integer(value):
        return isinstance(value, int) and not isinstance(value, bool)

    # Formats only judge integers; other kinds are the "type" keyword's business.
    @checker.checks('uint')
    def uint(value):
        return not is_integer(value) or 0 <= value <= 2**64 - 1

    @checker.checks('uint32')
    def uint32(value):
        return not is_integer(value) or 0 <= value <= 2**32 - 1

    return checker


def formats_in(node):
    if isinstance(node, dict):
        for key, value in node.items():
            if key == 'format':
                yield value
            elif key != 'default':
                yield from formats_in(value)
    elif isinstance(node, list):
        for item in node:
            yield from formats_in(item)


def script_block(text):
    """The TOML document of a script's inline metadata block."""
    lines = text.splitlines()
    start = lines.index('# /// script')
    end = max(i for i, line in enumerate(lines) if line == '# ///')
    return '\n'.join(line[2:] if line.startswith('# ') else '' for line in lines[start + 1:end])


def velin_table(path):
    """The configuration table a file contributes, as JSON data."""
    text = path.read_text(encoding='utf-8')
    if path.suffix == '.py':
        return tomllib.loads(script_block(text))['tool']['velin']
    document = tomllib.loads(text)
    if path.name.endswith('.pyproject.toml'):
        return document['tool']['velin']
    return document


def schema_verdict(validator, table):
    """Whether the schema accepts the table and the body of each of its overrides."""
    tables = [table]
    for override in table.get('overrides', []):
        tables.append({k: v for k, v in override.items() if k != 'paths'})
    errors = [e.message for t in tables for e in validator.iter_errors(t)]
    return not errors, errors


def scrubbed_env(extra):
    env = {k: v for k, v in os.environ.items() if not k.startswith('VELIN_')}
    env.update(extra)
    return env


def reader_verdict(velin, path):
    """Whether velin's reader loads the configuration: (accepted, stderr lines)."""
    with tempfile.TemporaryDirectory() as work:
        project = Path(work) / 'project'
        project.mkdir()
        name = 'pyproject.toml' if path.name.endswith('.pyproject.toml') else 'velin.toml'
        (project / name).write_bytes(path.read_bytes())
        run = subprocess.run([velin, 'cache', 'compact'], cwd=project, capture_output=True,
                             env=scrubbed_env({'VELIN_CACHE_DIR': str(Path(work) / 'cache')}))
    stderr = run.stderr.decode('utf-8', 'replace')
    lines = stderr.splitlines()
    if run.returncode == 0:
        return True, lines
    if run.returncode == 4 and stderr.startswith('error: loading '):
        return False, lines
    fail(f'{path.name}: the reader neither loaded nor refused: exit {run.returncode}, {stderr!r}')
    return None, lines


def check_document(velin, root):
    run = subprocess.run([velin, 'schema'], capture_output=True, env=scrubbed_env({}))
    if run.returncode != 0 or run.stderr:
        fail(f'velin schema: exit {run.returncode}, stderr {run.stderr!r}')
    golden = (root / 'src/config/json_schema/testdata/schema.json').read_bytes()
    if run.stdout != golden:
        fail('velin schema differs from the golden file')
    schema = json.loads(run.stdout)
    try:
        Draft202012Validator.check_schema(schema)
    except jsonschema.exceptions.SchemaError as error:
        fail(f'not a valid draft 2020-12 schema: {error.message}')
    if schema.get('$schema') != Draft202012Validator.META_SCHEMA['$id']:
        fail(f'"$schema" is {schema.get("$schema")!r}')
    return schema


def check_pipe(velin):
    head = subprocess.Popen(['head', '-1'], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    schema = subprocess.run([velin, 'schema'], stdout=head.stdin, stderr=subprocess.PIPE,
                            env=scrubbed_env({}))
    head.stdin.close()
    first = head.stdout.read()
    head.wait()
    if schema.returncode != 0 or schema.stderr or first != b'{\n':
        fail(f'velin schema | head -1: exit {schema.returncode}, stderr {schema.stderr!r}, '
             f'output {first!r}')


def main():
    velin, root = os.path.abspath(sys.argv[1]), Path(sys.argv[2])
    schema = check_document(velin, root)
    checker = format_checker()
    unknown = set(formats_in(schema)) - set(checker.checkers)
    if unknown:
        fail(f'formats the checker does not know: {sorted(unknown)}')
    validator = Draft202012Validator(schema, format_checker=checker)

    examples = root / 'tests/schema'
    default_config = root / 'src/config/testdata/default_config.toml'
    cases = [(default_config, 'good')]
    for group in ('good', 'bad', 'split'):
        cases += [(p, group) for p in sorted((examples / group).iterdir())]
    if len([c for c in cases if c[1] == 'bad']) < 3:
        fail('fewer than three refused configurations')

    def read(path):
        if path.suffix == '.py':
            # velin reads a script block only for the script itself; the unit test
            # SchemaExamples.ScriptBlockTableReads reads this file through that reader.
            return True, []
        return reader_verdict(velin, path)

    with ThreadPoolExecutor(max_workers=4) as pool:
        readings = list(pool.map(read, [path for path, _ in cases]))
    for (path, group), (read, warnings) in zip(cases, readings):
        accepted, errors = schema_verdict(validator, velin_table(path))
        if group == 'split':
            want_schema, want_reader, why = SPLIT[path.name]
        else:
            want_schema = want_reader = group == 'good'
        if accepted != want_schema:
            fail(f'{group}/{path.name}: the schema {"accepts" if accepted else "refuses"} it '
                 f'{errors}')
        if read is not None and read != want_reader:
            fail(f'{group}/{path.name}: the reader {"accepts" if read else "refuses"} it '
                 f'{warnings}')
        if read and warnings != EXPECTED_WARNINGS.get(path.name, []):
            fail(f'{group}/{path.name}: reader notices {warnings}')
        print(f'{group}/{path.name}: schema {"accepts" if accepted else "refuses"}, '
              f'reader {"accepts" if read else "refuses"}')
    if set(SPLIT) != {p.name for p, g in cases if g == 'split'}:
        fail('split/ and SPLIT do not name the same files')

    check_pipe(velin)
    if failures:
        sys.exit(f'{len(failures)} failure(s)')
    print('ok')


main()

#!/usr/bin/env bash
# Loads `velin completions SHELL` into a real SHELL and completes a few command lines.
# Usage: completions_test.sh SHELL VELIN_BINARY. Exits 77 (skipped) when SHELL is not installed.
set -u
shell="$1"
velin="$2"
if ! command -v "$shell" > /dev/null 2>&1; then
    echo "$shell is not installed; skipping"
    exit 77
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
script="$work/velin.$shell"
"$velin" completions "$shell" > "$script" || { echo "velin completions $shell failed"; exit 1; }
failures=0
expect() {  # expect DESCRIPTION EXPECTED ACTUAL
    if [[ "$3" != "$2" ]]; then
        printf 'FAIL %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3"
        failures=$((failures + 1))
    fi
}

case "$shell" in
bash)
    bash -n "$script" || exit 1
    # Completes the last word of "$@" the way bash's programmable completion calls the function.
    complete_line() {
        bash -c '
            source "$1"; shift
            COMP_WORDS=("$@"); COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
            _velin velin "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
            printf "%s\n" "${COMPREPLY[@]}"' _ "$script" "$@"
    }
    expect "velin ch" "check" "$(complete_line velin ch)"
    expect "velin f" "format" "$(complete_line velin f)"
    expect "velin cache c" $'clean\ncompact' "$(complete_line velin cache c)"
    expect "velin --color" $'auto\nalways\nnever' "$(complete_line velin --color '')"
    expect "velin check --output-format" $'github\njson\nsarif\ntext' "$(complete_line velin check --output-format '')"
    expect "velin rules --output-format" $'json\ntable' "$(complete_line velin rules --output-format '')"
    expect "velin completions" $'bash\nelvish\nfish\npowershell\nzsh' "$(complete_line velin completions '')"
    expect "velin format --select align-eq" "align-equals" "$(complete_line velin format --select align-eq)"
    expect "velin check --ignore list" "reflow-imports,align-equals" \
        "$(complete_line velin check --ignore reflow-imports,align-eq)"
    expect "velin server --tr" "--transport" "$(complete_line velin server --tr)"
    expect "velin help sch" "schema" "$(complete_line velin help sch)"
    touch "$work/example.py"
    expect "velin check path" "$work/example.py" "$(complete_line velin check "$work/exa")"
    ;;
zsh)
    zsh -n "$script" || exit 1
    # One interactive zsh (compinit is slow) types each line and a TAB, then ends the line with
    # a marker comment; what the line editor shows before the marker is the completed line. The
    # terminal does not echo: text typed while the set-up still runs would otherwise be echoed,
    # marker and all, before the line editor reads it. The lines are typed once the set-up has
    # printed 42READY (its command line shows only the sum unworked).
    cat > "$work/drive.zsh" <<'DRIVE'
zmodload zsh/zpty
zpty z "TERM=dumb zsh -f -i"
zpty -w z "stty -echo; autoload -U compinit; compinit -u -D; source ${(q)1}; velin() { :; }; print -r -- \$((40 + 2))READY"
shift
out=""
for i in {1..3000}; do
    chunk=""
    if zpty -r -t z chunk; then
        out+=$chunk
        [[ $out == *42READY* ]] && break
    else
        sleep 0.02
    fi
done
n=0
for line in "$@"; do
    n=$((n + 1))
    zpty -w -n z "$line"$'\t'
    zpty -w -n z $'\C-e # END'$n$'\n'
    out=""
    for i in {1..1500}; do
        chunk=""
        if zpty -r -t z chunk; then
            out+=$chunk
            [[ $out == *"# END$n"* ]] && break
        else
            sleep 0.02
        fi
    done
    print -r -- "${${out//$'\r'/}//$'\n'/ }"
done
zpty -d z
DRIVE
    lines=("velin ch" "velin check --output-format s" "velin completions p" "velin cache cl")
    wants=("velin check " "velin check --output-format sarif " "velin completions powershell "
           "velin cache clean ")
    mapfile -t got < <(zsh -f "$work/drive.zsh" "$script" "${lines[@]}")
    for i in "${!lines[@]}"; do
        if [[ "${got[$i]:-}" != *"${wants[$i]}"* ]]; then
            printf 'FAIL %s\n  expected to contain: %q\n  actual: %q\n' "${lines[$i]}" "${wants[$i]}" "${got[$i]:-}"
            failures=$((failures + 1))
        fi
    done
    ;;
fish)
    fish -n "$script" || exit 1
    complete_line() { fish -c 'source $argv[1]; complete -C $argv[2]' "$script" "$1" | cut -f1; }
    expect "velin ch" "check" "$(complete_line 'velin ch')"
    expect "velin check --output-format " $'github\njson\nsarif\ntext' "$(complete_line 'velin check --output-format ')"
    expect "velin cache c" $'clean\ncompact' "$(complete_line 'velin cache c')"
    expect "velin completions " $'bash\nelvish\nfish\npowershell\nzsh' "$(complete_line 'velin completions ')"
    ;;
*)
    echo "unknown shell $shell"
    exit 1
    ;;
esac

if [[ $failures -ne 0 ]]; then
    echo "$failures completion check(s) failed"
    exit 1
fi
echo "ok"

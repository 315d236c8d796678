#!/usr/bin/env bash
# Command-line tests of trubaxon-host, run by ctest: host_cli_test.sh HOST RIFF WORKDIR GROUP
# GROUP is one of: args, atomic, length, state, ir, automate, riff, files, formats.
set -euo pipefail

HOST="$1"
RIFF="$2"
WORK="$3"
GROUP="$4"

rm -rf "$WORK"
mkdir -p "$WORK/home"
# The processor creates its per-user folders: keep them inside the work folder.
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_DATA_HOME="$WORK/home/.local/share" \
       XDG_CACHE_HOME="$WORK/home/.cache" XDG_DOCUMENTS_DIR="$WORK/home/Documents"
unset DISPLAY || true

passed=0
failed=0
pass() { passed=$((passed + 1)); }
fail() { failed=$((failed + 1)); echo "FAIL: $*" >&2; }
# check MESSAGE COMMAND...: passes when the command succeeds, else fails with the message.
check() {
    local message="$1"
    shift
    if "$@"; then pass; else fail "$message"; fi
}
finish() {
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}

# Frames, channels, rate and bits of a WAV file, read from its header with od (no audio tools needed).
wav_info() {
    local file="$1" pos=12 size id channels=0 rate=0 bits=0 align=1 frames=-1
    size=$(stat -c %s "$file")
    while [ $((pos + 8)) -le "$size" ]; do
        id=$(dd if="$file" bs=1 skip="$pos" count=4 2>/dev/null)
        local len
        len=$(od -An -t u4 -j $((pos + 4)) -N 4 "$file" | tr -d ' ')
        if [ "$id" = "fmt " ]; then
            channels=$(od -An -t u2 -j $((pos + 10)) -N 2 "$file" | tr -d ' ')
            rate=$(od -An -t u4 -j $((pos + 12)) -N 4 "$file" | tr -d ' ')
            align=$(od -An -t u2 -j $((pos + 20)) -N 2 "$file" | tr -d ' ')
            bits=$(od -An -t u2 -j $((pos + 22)) -N 2 "$file" | tr -d ' ')
        elif [ "$id" = "data" ]; then
            frames=$((len / align))
        fi
        pos=$((pos + 8 + len + (len % 2)))
    done
    echo "$frames $channels $rate $bits"
}

# Runs the host, expecting failure with exactly one line on stderr and nothing on stdout.
expect_one_line_error() {
    local label="$1"
    shift
    local rc=0
    "$HOST" "$@" >"$WORK/stdout" 2>"$WORK/stderr" || rc=$?
    local lines
    lines=$(wc -l <"$WORK/stderr")
    if [ "$rc" -eq 0 ]; then
        fail "$label: exit code 0"
    elif [ "$lines" -ne 1 ] || [ -s "$WORK/stdout" ]; then
        fail "$label: expected one line on stderr and none on stdout, got $lines: $(head -c 300 "$WORK/stderr")"
    elif [ "$rc" -gt 2 ]; then
        fail "$label: exit code $rc looks like a crash: $(cat "$WORK/stderr")"
    else
        pass
    fi
}

# expect_error LABEL CODE PATTERN ARGS...: one line on stderr, exit CODE, the line matches PATTERN.
# A run that hangs (on a pipe, say) is stopped after HOST_TIMEOUT seconds (default 60).
expect_error() {
    local label="$1" code="$2" pattern="$3"
    shift 3
    local rc=0
    timeout ${HOST_TIMEOUT:-60} "$HOST" "$@" >"$WORK/stdout" 2>"$WORK/stderr" || rc=$?
    if [ "$rc" -ne "$code" ]; then
        fail "$label: exit code $rc, expected $code: $(head -c 300 "$WORK/stderr")"
    elif [ "$(wc -l <"$WORK/stderr")" -ne 1 ] || [ -s "$WORK/stdout" ]; then
        fail "$label: expected one line on stderr and none on stdout: $(head -c 300 "$WORK/stderr")"
    elif ! grep -q -- "$pattern" "$WORK/stderr"; then
        fail "$label: '$(cat "$WORK/stderr")' does not say '$pattern'"
    else
        pass
    fi
}

# The value of one parameter as --list-params prints it.
param_value() {
    awk -v id="$1" '$1 == id { print $3 }' "$2"
}

near() {
    awk -v a="$1" -v b="$2" 'BEGIN { d = a - b; exit !(a != "" && d < 1e-6 && d > -1e-6) }'
}

# write_pcm16_wav FILE RATE CHANNELS < SAMPLES: a 16-bit PCM WAV of the interleaved samples (in
# -1..1, separated by blanks) read from stdin. Written with perl's pack: the test needs no audio tools.
write_pcm16_wav() {
    perl -e '
        my ($file, $rate, $channels) = @ARGV;
        my @x = split " ", do { local $/; <STDIN> };
        my $data = pack("s<*", map { my $v = int($_ * 32767 + ($_ < 0 ? -0.5 : 0.5)); $v } @x);
        open(my $f, ">:raw", $file) or die "$file: $!";
        print $f "RIFF", pack("V", 36 + length $data), "WAVE",
                 "fmt ", pack("VvvVVvv", 16, 1, $channels, $rate, $rate * 2 * $channels, 2 * $channels, 16),
                 "data", pack("V", length $data), $data;
        close($f) or die "$file: $!";
    ' "$@"
}

# write_wav_bits FILE BITS FORMAT CHANNELS < VALUES: a WAV of the interleaved values k (whole
# numbers in -128..127, standing for k / 128) with BITS bits per sample, format tag FORMAT (1
# integer PCM, 3 IEEE float). Integers sit in the top bits of whole bytes (ceil(BITS / 8) each),
# so every depth holds the same values exactly; 8-bit WAV is unsigned. Floats of 16, 24 or 64
# bits are the value's 32 or 64-bit float cut or widened to size (no reader may take them).
write_wav_bits() {
    perl -e '
        my ($file, $bits, $format, $channels) = @ARGV;
        my @k = split " ", do { local $/; <STDIN> };
        my $bytes = int(($bits + 7) / 8);
        my $data = "";
        for my $k (@k) {
            if ($format == 3) {
                $data .= $bits == 64 ? pack("d<", $k / 128) : substr(pack("f<", $k / 128) . "\0" x 8, 0, $bytes);
            } elsif ($bits <= 8) {
                $data .= pack("C", $k + 128);
            } else {
                my $v = $k * 2 ** (8 * $bytes - 8);
                $data .= substr(pack("q<", $v), 0, $bytes);
            }
        }
        open(my $f, ">:raw", $file) or die "$file: $!";
        print $f "RIFF", pack("V", 36 + length $data), "WAVE",
                 "fmt ", pack("VvvVVvv", 16, $format, $channels, 48000, 48000 * $bytes * $channels, $bytes * $channels, $bits),
                 "data", pack("V", length $data), $data;
        close($f) or die "$file: $!";
    ' "$@"
}

# Chunks of given text: "VC2!", the length with the zero byte, the text, a zero byte.
chunk_of() { perl -e 'local $/; my $t = <STDIN>; print "VC2!", pack("V", length($t) + 1), $t, "\0"'; }

# noise_samples N SEED: N values of a fixed pseudo-random sequence in [-0.5, 0.5), one per line.
noise_samples() {
    awk -v n="$1" -v s="$2" 'BEGIN { for (i = 0; i < n; ++i) { s = (s * 1103515245 + 12345) % 2147483648; print 0.5 * (s / 1073741824 - 1) } }'
}

# wav_step_peak FILE FROM TO: the largest step |y[n] - y[n-1]| and the peak of channel 0 over
# frames FROM..TO-1 of a 16-bit PCM or 32-bit float WAV (perl: the test needs no audio tools).
wav_step_peak() {
    perl -e '
        my ($file, $from, $to) = @ARGV;
        open(my $f, "<:raw", $file) or die "$file: $!";
        my $all = do { local $/; <$f> };
        my ($pos, $fmt, $bits, $channels, $data) = (12, 0, 0, 1, undef);
        while ($pos + 8 <= length $all) {
            my ($id, $len) = unpack("A4 V", substr($all, $pos, 8));
            if ($id eq "fmt") {
                ($fmt, $channels) = unpack("v v", substr($all, $pos + 8, 4));
                $bits = unpack("v", substr($all, $pos + 22, 2));
            } elsif ($id eq "data") {
                $data = substr($all, $pos + 8, $len);
            }
            $pos += 8 + $len + ($len % 2);
        }
        die "$file: no data\n" unless defined $data;
        my @x = $bits == 32 ? unpack("f<*", $data) : map { $_ / 32768 } unpack("s<*", $data);
        my $frames = int(@x / $channels);
        $to = $frames if $to > $frames;
        my ($step, $peak) = (0, 0);
        for my $n ($from .. $to - 1) {
            my $y = $x[$n * $channels];
            $peak = abs($y) if abs($y) > $peak;
            next if $n == 0;
            my $d = abs($y - $x[($n - 1) * $channels]);
            $step = $d if $d > $step;
        }
        printf "%.6g %.6g\n", $step, $peak;
    ' "$@"
}

# wav_max_difference FILE1 FILE2 FROM TO: the largest |x - y| over frames FROM..TO-1 of every
# channel of two 32-bit float WAVs of the same layout, and the peak of FILE2 there.
wav_max_difference() {
    perl -e '
        sub samples {
            my ($file) = @_;
            open(my $f, "<:raw", $file) or die "$file: $!";
            my $all = do { local $/; <$f> };
            my ($pos, $channels, $data) = (12, 1, undef);
            while ($pos + 8 <= length $all) {
                my ($id, $len) = unpack("A4 V", substr($all, $pos, 8));
                $channels = unpack("v", substr($all, $pos + 10, 2)) if $id eq "fmt";
                $data = substr($all, $pos + 8, $len) if $id eq "data";
                $pos += 8 + $len + ($len % 2);
            }
            die "$file: no data\n" unless defined $data;
            return ($channels, [unpack("f<*", $data)]);
        }
        my ($c, $x) = samples($ARGV[0]);
        my (undef, $y) = samples($ARGV[1]);
        my ($diff, $peak) = (0, 0);
        for my $i ($ARGV[2] * $c .. $ARGV[3] * $c - 1) {
            my $d = abs($x->[$i] - $y->[$i]);
            $diff = $d if $d > $diff;
            $peak = abs($y->[$i]) if abs($y->[$i]) > $peak;
        }
        printf "%.6g %.6g\n", $diff, $peak;
    ' "$@"
}

"$RIFF" --out "$WORK/in.wav" --length-samples 12345 --rate 44100 >/dev/null

case "$GROUP" in
args)
    mkdir -p "$WORK/folder"
    echo "not audio" >"$WORK/text.wav"
    # label | arguments (one string, split on blanks)
    cases=(
        "no arguments|"
        "unknown option|--bogus $WORK/in.wav"
        "option without value|$WORK/in.wav --out"
        "two inputs|$WORK/in.wav $WORK/in.wav"
        "block zero|$WORK/in.wav --block 0"
        "block not a number|$WORK/in.wav --block abc"
        "block with trailing text|$WORK/in.wav --block 64k"
        "rate too low|$WORK/in.wav --rate 10"
        "bits unsupported|$WORK/in.wav --bits 20"
        "preroll negative|$WORK/in.wav --preroll -1"
        "channel D|$WORK/in.wav --channel D"
        "set without value|$WORK/in.wav --set A-ampslider0"
        "set without id|$WORK/in.wav --set =1"
        "set value not a number|$WORK/in.wav --set A-ampslider0=loud"
        "set unknown parameter|$WORK/in.wav --set no-such-parameter=1"
        "missing input|$WORK/missing.wav"
        "input is a folder|$WORK/folder"
        "input is not audio|$WORK/text.wav"
        "output folder missing|$WORK/in.wav --out $WORK/missing/out.wav"
        "output is a folder|$WORK/in.wav --out $WORK/folder"
        "state file missing|$WORK/in.wav --state-in $WORK/missing.bin"
        "two outputs into one file|$WORK/in.wav --out $WORK/same --state-out $WORK/same"
        "failure after a note|$WORK/in.wav --rate 96000 --set no-such-parameter=1"
        "preset file missing|$WORK/in.wav --preset $WORK/missing.sorv"
        "knob above range|$WORK/in.wav --set A-ampslider0=1.5"
        "knob below range|$WORK/in.wav --set A-ampslider0=-0.1"
        "model index not whole|$WORK/in.wav --set A-selectedamp=1.5"
        "model index above range|$WORK/in.wav --set A-selectedamp=4"
        "switch not 0 or 1|$WORK/in.wav --set mute=2"
        "preset is not a preset|$WORK/in.wav --preset $WORK/text.wav"
        "impulse response missing|$WORK/in.wav --ir $WORK/missing.wav"
        "impulse response not audio|$WORK/in.wav --ir $WORK/text.wav"
        "impulse response a folder|$WORK/in.wav --ir $WORK/folder"
    )
    for c in "${cases[@]}"; do
        label="${c%%|*}"
        read -r -a argv <<<"${c#*|}"
        expect_one_line_error "$label" "${argv[@]+"${argv[@]}"}"
    done
    # --help is no error.
    if "$HOST" --help | grep -q '^usage: trubaxon-host'; then pass; else fail "--help"; fi
    ;;

atomic)
    out="$WORK/out/result.wav"
    mkdir -p "$WORK/out"
    printf 'previous result' >"$out"
    before=$(cksum <"$out")

    # Fails before rendering (bad parameter), late (every output written, then failing before
    # they are moved into place), and with a state output that cannot be written.
    expect_one_line_error "early failure" "$WORK/in.wav" --out "$out" --set no-such-parameter=1
    check "early failure touched the output" [ "$(cksum <"$out")" = "$before" ]

    TRUBAXON_HOST_FAIL_BEFORE_COMMIT=1 expect_one_line_error "late failure" "$WORK/in.wav" --out "$out" --state-out "$WORK/out/state.bin"
    check "late failure touched the output" [ "$(cksum <"$out")" = "$before" ]
    check "late failure left a state file" [ ! -e "$WORK/out/state.bin" ]

    expect_one_line_error "state output is a folder" "$WORK/in.wav" --out "$out" --state-out "$WORK/out"
    check "failed state output touched the output" [ "$(cksum <"$out")" = "$before" ]

    leftovers=$(find "$WORK/out" -mindepth 1 ! -name result.wav | wc -l)
    check "temporary files left behind: $(ls "$WORK/out")" [ "$leftovers" -eq 0 ]

    # A successful render replaces the file and leaves nothing else.
    "$HOST" "$WORK/in.wav" --out "$out" >/dev/null
    read -r frames channels rate bits < <(wav_info "$out")
    check "replaced output has $frames frames" [ "$frames" -eq 12345 ]
    leftovers=$(find "$WORK/out" -mindepth 1 ! -name result.wav | wc -l)
    check "temporary files left after success: $(ls "$WORK/out")" [ "$leftovers" -eq 0 ]
    ;;

length)
    "$RIFF" --out "$WORK/stereo.wav" --length-samples 1000 --rate 48000 --channels 2 >/dev/null
    # input | host options | frames channels rate bits expected
    cases=(
        "in.wav|--block 256|12345 1 44100 32"
        "in.wav|--block 1 --preroll 0|12345 1 44100 32"
        "in.wav|--block 4096 --bits 16|12345 1 44100 16"
        "stereo.wav|--block 64 --bits 24|1000 2 48000 24"
        "stereo.wav|--block 333 --rate 96000|1000 2 96000 32"
    )
    n=0
    for c in "${cases[@]}"; do
        IFS='|' read -r input opts expected <<<"$c"
        n=$((n + 1))
        read -r -a argv <<<"$opts"
        if ! "$HOST" "$WORK/$input" --out "$WORK/out$n.wav" "${argv[@]}" >"$WORK/stdout" 2>"$WORK/stderr"; then
            fail "$input $opts: $(cat "$WORK/stderr")"
            continue
        fi
        got=$(wav_info "$WORK/out$n.wav")
        check "$input $opts: got '$got', expected '$expected'" [ "$got" = "$expected" ]
        check "$input $opts: no level line: $(cat "$WORK/stdout")" grep -q "peak .* dBFS, RMS .* dBFS" "$WORK/stdout"
    done
    # AIFF and FLAC, chosen by the extension, are written and read back whole.
    for ext in aiff flac; do
        "$HOST" "$WORK/stereo.wav" --block 100 --out "$WORK/through.$ext" >/dev/null 2>&1 || fail "writing $ext"
        "$HOST" "$WORK/through.$ext" --out "$WORK/back-from-$ext.wav" >/dev/null 2>&1 || fail "reading $ext"
        got=$(wav_info "$WORK/back-from-$ext.wav")
        check "$ext round trip gave '$got'" [ "$got" = "1000 2 48000 32" ]
    done
    expect_one_line_error "FLAC with 32 bits" "$WORK/in.wav" --bits 32 --out "$WORK/float.flac"
    ;;

state)
    # The same settings saved as a state chunk and as a preset file come back from either.
    "$HOST" "$WORK/in.wav" --set A-ampslider0=0.7 --set B-selectedamp=0 --set C-cabbutton1=1 --channel C \
        --state-out "$WORK/state.bin" --save-preset "$WORK/saved.sorv" >/dev/null
    check "empty state chunk" [ -s "$WORK/state.bin" ]
    check "the preset file is no XML document" grep -q '^<?xml' "$WORK/saved.sorv"
    "$HOST" --state-in "$WORK/state.bin" --list-params >"$WORK/from-state"
    "$HOST" --preset "$WORK/saved.sorv" --list-params >"$WORK/from-preset"
    for source in from-state from-preset; do
        for expected in "A-ampslider0 0.7" "B-selectedamp 0" "C-cabbutton1 1" "channel 2" "A-ampslider1 0.5"; do
            read -r id value <<<"$expected"
            got=$(param_value "$id" "$WORK/$source")
            check "$source: $id restored as '$got', expected $value" near "$got" "$value"
        done
    done
    # Without them the defaults come back.
    "$HOST" --list-params >"$WORK/defaults"
    for expected in "A-ampslider0 0.5" "B-selectedamp 2" "channel 0"; do
        read -r id value <<<"$expected"
        got=$(param_value "$id" "$WORK/defaults")
        check "default of $id is '$got'" near "$got" "$value"
    done
    # A preset being replaced survives a failing run whole.
    before=$(cksum <"$WORK/saved.sorv")
    TRUBAXON_HOST_FAIL_BEFORE_COMMIT=1 expect_one_line_error "late failure with a preset" "$WORK/in.wav" \
        --set A-ampslider0=0.1 --save-preset "$WORK/saved.sorv"
    check "late failure touched the preset" [ "$(cksum <"$WORK/saved.sorv")" = "$before" ]
    ;;

ir)
    # A short impulse response made by the riff generator; the cabinet accepts any audio file.
    "$RIFF" --out "$WORK/ir.wav" --length-samples 2048 --rate 48000 >/dev/null
    "$RIFF" --out "$WORK/huge.wav" --length-samples 700000 --rate 48000 >/dev/null # over 2,000,000 bytes
    "$RIFF" --out "$WORK/dry.wav" --length-samples 24000 --rate 48000 >/dev/null
    expect_one_line_error "impulse response too large" "$WORK/dry.wav" --ir "$WORK/huge.wav"
    check "too large: $(cat "$WORK/stderr")" grep -q 'status 2' "$WORK/stderr"

    "$HOST" "$WORK/dry.wav" --channel B --out "$WORK/without.wav" >/dev/null
    "$HOST" "$WORK/dry.wav" --channel B --ir "$WORK/ir.wav" --set B-cabbutton0=1 --out "$WORK/with.wav" >/dev/null
    "$HOST" "$WORK/dry.wav" --channel B --ir "$WORK/ir.wav" --set B-cabbutton0=1 --preroll 2 --out "$WORK/with-long.wav" >/dev/null
    # The cabinet changes the sound, and a longer pre-roll changes nothing more (the file has
    # loaded before any pre-roll starts).
    check "the impulse response changed nothing" [ "$(cksum <"$WORK/with.wav")" != "$(cksum <"$WORK/without.wav")" ]
    check "a longer pre-roll changed the render with an impulse response" [ "$(cksum <"$WORK/with.wav")" = "$(cksum <"$WORK/with-long.wav")" ]
    # Renders with an impulse response long enough for every partition of the convolution are
    # the same to the bit from run to run, mono and stereo, however long the loader thread takes
    # (the host feeds the same audio before the render whatever the wait).
    "$RIFF" --out "$WORK/long-ir.wav" --length-samples 40000 --rate 48000 >/dev/null
    for channels in 1 2; do
        noise_samples $((12000 * channels)) 777 \
            | write_pcm16_wav "$WORK/repeat-in-$channels.wav" 48000 "$channels"
        for run in 1 2 3; do
            "$HOST" "$WORK/repeat-in-$channels.wav" --channel C --ir "$WORK/long-ir.wav" --set C-cabbutton0=1 \
                --out "$WORK/repeat-$channels-$run.wav" >/dev/null
        done
        distinct=$(for run in 1 2 3; do cksum <"$WORK/repeat-$channels-$run.wav"; done | sort -u | wc -l)
        check "three renders with an impulse response ($channels channels) are not the same" [ "$distinct" = 1 ]
    done

    # A preset or a state whose impulse response cannot be loaded renders without it, as the
    # plug-in plays it, and says so in one line: the channel, the path and the cause; exit 0.
    echo "not audio" >"$WORK/text-ir.wav"
    mkfifo "$WORK/pipe-ir.wav"
    "$HOST" "$WORK/dry.wav" --set A-cabbutton0=0 --out "$WORK/no-cabinet.wav" >/dev/null
    # impulse response | what the line says
    cases=(
        "missing-ir.wav|does not exist"
        "text-ir.wav|holds no readable audio"
        "pipe-ir.wav|is not a regular file"
    )
    for c in "${cases[@]}"; do
        IFS='|' read -r ir says <<<"$c"
        printf '<TrubaxonState format="2"><NonParams><CabFile channel="0" file="0" name="%s" error="0"/></NonParams></TrubaxonState>' \
            "$WORK/$ir" >"$WORK/with-$ir.sorv"
        chunk_of <"$WORK/with-$ir.sorv" >"$WORK/with-$ir.bin"
        for option in --preset --state-in; do
            label="$option naming $ir"
            rc=0
            timeout 60 "$HOST" "$WORK/dry.wav" "$option" "$WORK/with-$ir.$([ $option = --preset ] && echo sorv || echo bin)" \
                --set A-cabbutton0=1 --out "$WORK/missing-cabinet.wav" >/dev/null 2>"$WORK/stderr" || rc=$?
            line=$(cat "$WORK/stderr")
            check "$label: exit $rc" [ "$rc" -eq 0 ]
            check "$label: expected one line on stderr: $line" [ "$(wc -l <"$WORK/stderr")" -eq 1 ]
            check "$label: '$line' does not name the channel, the file and '$says'" \
                grep -qF "channel A's impulse response '$WORK/$ir' $says" "$WORK/stderr"
            check "$label: the render is not the one without the cabinet" \
                [ "$(cksum <"$WORK/missing-cabinet.wav")" = "$(cksum <"$WORK/no-cabinet.wav")" ]
        done
    done
    # A path that fails the path test (not absolute, or with a control character) gets the same
    # kind of note as a missing file.
    for name in 'relative.wav' $'/ir/tab\tname.wav'; do
        printf '<TrubaxonState format="2"><NonParams><CabFile channel="0" file="0" name="%s" error="0"/></NonParams></TrubaxonState>' \
            "$name" >"$WORK/refused-path.sorv"
        chunk_of <"$WORK/refused-path.sorv" >"$WORK/refused-path.bin"
        for option in --preset --state-in; do
            label="$option naming the path '$name'"
            rc=0
            "$HOST" "$WORK/dry.wav" "$option" "$WORK/refused-path.$([ $option = --preset ] && echo sorv || echo bin)" \
                --set A-cabbutton0=1 --out "$WORK/refused-path.wav" >/dev/null 2>"$WORK/stderr" || rc=$?
            check "$label: exit $rc" [ "$rc" -eq 0 ]
            check "$label: '$(cat "$WORK/stderr")' is not one note of the unusable path" \
                [ "$(wc -l <"$WORK/stderr")" -eq 1 -a "$(grep -c "channel A's impulse response has a path that cannot be used.*; channel A is rendered without it" "$WORK/stderr")" -eq 1 ]
            check "$label: the render is not the one without the cabinet" \
                [ "$(cksum <"$WORK/refused-path.wav")" = "$(cksum <"$WORK/no-cabinet.wav")" ]
        done
    done

    # A file given with --ir that the cabinet accepts but its loader refuses fails the run with the
    # cause: a FLAC file that declares 100000 frames and holds none.
    perl -e 'print "fLaC", pack("C", 0x80), pack("N", 34) =~ s/^.//sr, pack("nn", 4096, 4096), "\0" x 6,
                   pack("Q>", (48000 << 44) | (15 << 36) | 100000), "\0" x 16' >"$WORK/empty-ir.flac"
    expect_error "--ir the loader refuses" 1 "channel A's impulse response '$WORK/empty-ir.flac' could not be loaded" \
        "$WORK/dry.wav" --ir "$WORK/empty-ir.flac" --set A-cabbutton0=1 --out "$WORK/never.wav"
    check "a refused --ir was rendered" [ ! -e "$WORK/never.wav" ]

    # A file that loads says nothing.
    printf '<TrubaxonState format="2"><NonParams><CabFile channel="0" file="0" name="%s" error="0"/></NonParams></TrubaxonState>' \
        "$WORK/ir.wav" >"$WORK/with-ir.sorv"
    "$HOST" "$WORK/dry.wav" --preset "$WORK/with-ir.sorv" --set A-cabbutton0=1 --out "$WORK/good-cabinet.wav" >/dev/null 2>"$WORK/stderr" \
        || fail "preset with a good impulse response: $(cat "$WORK/stderr")"
    check "preset with a good impulse response: $(cat "$WORK/stderr")" [ ! -s "$WORK/stderr" ]

    # The file went to the active channel only, and is kept in the state.
    "$HOST" --channel B --ir "$WORK/ir.wav" --save-preset "$WORK/ir.sorv" "$WORK/dry.wav" >/dev/null
    check "the preset does not name the impulse response" grep -q 'ir.wav' "$WORK/ir.sorv"

    # A render with an impulse response is wet from its very first sample, whatever the time the
    # loader thread takes: the host waits for the load instead of guessing. The impulse response is
    # one impulse delayed by 37 samples, which the convolution normalises to 0.125 and the cabinet
    # raises by 2.5, so the wet render must be the dry render (impulse-response switch off) delayed
    # by 37 samples and scaled by 0.3125, from sample 0 on, in every audio channel of the layout.
    # The wet render has no pre-roll, so only the wait for the load stands between its first block
    # and a dry start. (The model without amplifier is stateless; its change from the default model
    # fades over 3 blocks, which the dry render's pre-roll and the wet render's wait, at least the
    # convolution's 50 ms engine cross-fade, both cover.)
    # The same at 384 kHz in one-sample blocks, where that cross-fade alone is 19200 blocks: the
    # files are written at that rate, so the impulse response is used as it stands (a resampled
    # impulse would be no exact delay), and the input is short so the test stays quick.
    delay=37
    # rate | block size (- for the host's default) | audio channels | input frames
    for setup in "48000 - 1 6000" "48000 - 2 6000" "384000 1 1 3000"; do
        read -r rate block channels frames <<<"$setup"
        blockArgs=()
        [ "$block" = - ] || blockArgs=(--block "$block")
        tag="$rate-$block-$channels"
        awk -v d="$delay" 'BEGIN { for (i = 0; i < 2000; ++i) print (i == d ? 1 : 0) }' \
            | write_pcm16_wav "$WORK/delay-$rate.wav" "$rate" 1
        noise_samples $((frames * channels)) 12345 \
            | write_pcm16_wav "$WORK/noise-$tag.wav" "$rate" "$channels"
        for run in "0 0.5" "1 0"; do
            read -r cab preroll <<<"$run"
            if ! "$HOST" "$WORK/noise-$tag.wav" "${blockArgs[@]}" --channel A --set A-selectedamp=0 --set A-cabbutton1=0 \
                --set A-cabbutton0="$cab" --preroll "$preroll" --ir "$WORK/delay-$rate.wav" \
                --out "$WORK/cab$cab-$tag.wav" >/dev/null 2>"$WORK/stderr"; then
                fail "render with A-cabbutton0=$cab at $rate Hz, block $block, $channels channels: $(cat "$WORK/stderr")"
            fi
        done
        result=$(perl -e '
            sub samples {
                my ($file) = @_;
                open(my $f, "<:raw", $file) or die "$file: $!";
                local $/; my $b = <$f>;
                my ($pos, $channels, $bits, @x) = (12, 0, 0);
                while ($pos + 8 <= length $b) {
                    my ($id, $len) = unpack("a4 V", substr($b, $pos, 8));
                    ($channels, $bits) = (unpack("v", substr($b, $pos + 10, 2)), unpack("v", substr($b, $pos + 22, 2))) if $id eq "fmt ";
                    @x = unpack("f<*", substr($b, $pos + 8, $len)) if $id eq "data";
                    $pos += 8 + $len + ($len % 2);
                }
                die "$file is no 32-bit float WAV\n" unless $bits == 32 && $channels > 0;
                return ($channels, @x);
            }
            my ($d, $gain) = @ARGV[2, 3];
            my ($c, @dry) = samples($ARGV[0]);
            my ($cw, @wet) = samples($ARGV[1]);
            die "channel counts differ\n" unless $c == $cw && @dry == @wet;
            my ($err, $peak) = (0, 0);
            for my $i (0 .. $#wet) {
                my $frame = int($i / $c);
                my $expected = $frame >= $d ? $gain * $dry[$i - $d * $c] : 0;
                my $e = abs($wet[$i] - $expected);
                $err = $e if $e > $err;
                $peak = abs($dry[$i]) if abs($dry[$i]) > $peak;
            }
            printf "%d %.3g %.3g\n", $c, $err, $peak;
        ' "$WORK/cab0-$tag.wav" "$WORK/cab1-$tag.wav" "$delay" 0.3125 2>&1) || true
        read -r gotChannels err peak <<<"$result"
        check "$channels-channel wet render at $rate Hz, block $block, is not the delayed dry render: $result" \
            awk -v c="$gotChannels" -v want="$channels" -v e="$err" -v p="$peak" 'BEGIN { exit !(c == want && p > 0.1 && e < 1e-4 * p) }'
    done
    ;;

automate)
    # --automate: command-line errors, then automation end to end.
    cases=(
        "automate without time|$WORK/in.wav --automate A-ampslider0=1"
        "automate negative time|$WORK/in.wav --automate -1:A-ampslider0=1"
        "automate time not a number|$WORK/in.wav --automate soon:A-ampslider0=1"
        "automate without value|$WORK/in.wav --automate 0.1:A-ampslider0"
        "automate value not a number|$WORK/in.wav --automate 0.1:A-ampslider0=loud"
        "automate unknown parameter|$WORK/in.wav --automate 0.1:no-such-parameter=1"
        "automate value out of range|$WORK/in.wav --automate 0.1:A-ampslider0=2"
        "automate integer not whole|$WORK/in.wav --automate 0.1:channel=1.5"
        "automate beyond the input|$WORK/in.wav --automate 0.3:A-ampslider0=1"
    )
    for c in "${cases[@]}"; do
        label="${c%%|*}"
        # shellcheck disable=SC2086
        expect_one_line_error "$label" ${c#*|} --out "$WORK/never.wav"
    done
    check "nothing written by the failed runs" [ ! -e "$WORK/never.wav" ]

    # Times that no sample of the input holds fail the run before anything is rendered, also
    # where seconds times the rate passes the largest 64-bit integer (2e14 s at 48 kHz) and would
    # wrap to the start. The input is 4800 frames at 48 kHz: 0.1 s is its end, 0.0999 s its last block.
    "$RIFF" --out "$WORK/in48.wav" --length-samples 4800 --rate 48000 >/dev/null
    # time | exit code | what the message says
    cases=(
        "2e14|1|at 2e+14 s lies beyond the input's end"
        "1e300|1|lies beyond the input's end"
        "0.1|1|lies beyond the input's end"
        "inf|2|needs a number"
        "nan|2|needs a number"
        "-1|2|0 seconds or more"
    )
    for c in "${cases[@]}"; do
        IFS='|' read -r time code says <<<"$c"
        expect_error "automate at $time s" "$code" "$says" "$WORK/in48.wav" --automate "$time:mute=1" --out "$WORK/never.wav"
    done
    check "nothing written by the runs with bad times" [ ! -e "$WORK/never.wav" ]
    # Just inside the input: the event is taken, in the last block only.
    "$HOST" "$WORK/in48.wav" --out "$WORK/unmuted.wav" >/dev/null
    if "$HOST" "$WORK/in48.wav" --automate 0.0999:mute=1 --out "$WORK/muted-late.wav" >/dev/null 2>"$WORK/stderr"; then
        read -r _ early < <(wav_step_peak "$WORK/muted-late.wav" 0 4608)
        read -r _ earlyUnmuted < <(wav_step_peak "$WORK/unmuted.wav" 0 4608)
        read -r _ late < <(wav_step_peak "$WORK/muted-late.wav" 4700 4800)
        check "mute at 0.0999 s: peak $early before the last block (unmuted $earlyUnmuted), $late at its end" \
            awk -v a="$early" -v b="$earlyUnmuted" -v l="$late" 'BEGIN { exit !(a == b && a > 0.01 && l < 1e-3 * a) }'
    else
        fail "automate just inside the input: $(cat "$WORK/stderr")"
    fi

    # A 220 Hz sine at -26 dBFS, 2 s at 48 kHz: smooth, so a click stands out against its steps.
    perl -e 'for my $i (0 .. 95999) { printf "%.6f ", 0.05 * sin(2 * 3.14159265358979 * 220 * $i / 48000) }' |
        write_pcm16_wav "$WORK/sine.wav" 48000 1
    # Each model alone: the largest step of its own output.
    own=0
    for model in 1 2 3; do
        "$HOST" "$WORK/sine.wav" --out "$WORK/model$model.wav" --set A-selectedamp=$model >/dev/null
        read -r step peak < <(wav_step_peak "$WORK/model$model.wav" 0 96000)
        own=$(awk -v a="$own" -v b="$step" 'BEGIN { print (b > a ? b : a) }')
    done
    # A model change at 1 s and channel changes at 0.7 s (Zumet to Kelvo) and 1.3 s (to Ostra),
    # at two block sizes: the cross-fades leave no step larger than the models' own.
    for block in 512 64; do
        "$HOST" "$WORK/sine.wav" --out "$WORK/model-change.wav" --block $block --automate 1.0:A-selectedamp=2 >/dev/null
        read -r step peak < <(wav_step_peak "$WORK/model-change.wav" 0 96000)
        check "model change in blocks of $block: step $step against the models' own $own" \
            awk -v s="$step" -v o="$own" -v p="$peak" 'BEGIN { exit !(p > 0.05 && s <= 1.05 * o) }'
        "$HOST" "$WORK/sine.wav" --out "$WORK/channel-change.wav" --block $block \
            --automate 0.7:channel=1 --automate 1.3:channel=2 >/dev/null
        read -r step peak < <(wav_step_peak "$WORK/channel-change.wav" 0 96000)
        check "channel changes in blocks of $block: step $step against the models' own $own" \
            awk -v s="$step" -v o="$own" -v p="$peak" 'BEGIN { exit !(p > 0.05 && s <= 1.05 * o) }'
    done
    # The automation takes effect where it says: before 1 s the render is Zumet's, after the
    # change (three blocks and the fade) Kelvo's (the last renders ran in blocks of 64, the
    # single-model ones in blocks of 512: the same sound to rounding).
    read -r _ before < <(wav_step_peak "$WORK/model1.wav" 24000 47500)
    read -r _ changedBefore < <(wav_step_peak "$WORK/model-change.wav" 24000 47500)
    read -r _ kelvo < <(wav_step_peak "$WORK/model2.wav" 72000 96000)
    read -r _ changedAfter < <(wav_step_peak "$WORK/model-change.wav" 72000 96000)
    check "model change happens at 1 s: peaks $before/$changedBefore before, $kelvo/$changedAfter after" \
        awk -v a="$before" -v b="$changedBefore" -v c="$kelvo" -v d="$changedAfter" \
        'BEGIN { exit !((a - b < 1e-3 * a) && (b - a < 1e-3 * a) && (c - d < 1e-3 * c) && (d - c < 1e-3 * c) && c > 1.5 * a) }'

    # Channel automation across cabinets, rendered as an export: A and B on different responses, C
    # with its response off, every channel on the same amplifier model, so that the cabinet tells
    # them apart. Whatever the pace of the threads that hand the file over and load it, each render
    # is the same to the bit, and 0.1 s after the last switch it is the last channel rendered
    # alone. A switch lands in the block that holds its time (blocks of 512: 2 s is in the block
    # from 95744 on), so from 2.1 s (100800) on only the new channel sounds.
    noise_samples 1500 11 | write_pcm16_wav "$WORK/response-a.wav" 48000 1
    noise_samples 2000 12 | write_pcm16_wav "$WORK/response-b.wav" 48000 1
    printf '<TrubaxonState format="2"><NonParams><CabFile channel="0" file="0" name="%s" error="0"/><CabFile channel="1" file="0" name="%s" error="0"/></NonParams></TrubaxonState>' \
        "$WORK/response-a.wav" "$WORK/response-b.wav" >"$WORK/two-cabinets.sorv"
    noise_samples $((2 * 120000)) 5 | write_pcm16_wav "$WORK/switch-in.wav" 48000 2
    cabinets=(--preset "$WORK/two-cabinets.sorv" --set A-cabbutton0=1 --set B-cabbutton0=1 --set C-cabbutton0=0
              --set A-selectedamp=1 --set B-selectedamp=1 --set C-selectedamp=1)
    # label | channel alone | automation
    cases=(
        "A to B|B|--automate 2:channel=1"
        "A to B to C to A|A|--automate 1:channel=1 --automate 1.5:channel=2 --automate 2:channel=0"
    )
    for c in "${cases[@]}"; do
        IFS='|' read -r label last automation <<<"$c"
        for run in 1 2 3; do
            # shellcheck disable=SC2086
            "$HOST" "$WORK/switch-in.wav" "${cabinets[@]}" $automation --out "$WORK/switch-$run.wav" >/dev/null
        done
        distinct=$(for run in 1 2 3; do cksum <"$WORK/switch-$run.wav"; done | sort -u | wc -l)
        check "$label: three renders with channel automation are not the same" [ "$distinct" = 1 ]
        "$HOST" "$WORK/switch-in.wav" "${cabinets[@]}" --channel "$last" --out "$WORK/alone.wav" >/dev/null
        read -r diff peak < <(wav_max_difference "$WORK/switch-1.wav" "$WORK/alone.wav" 100800 120000)
        check "$label: from 2.1 s the render differs from channel $last alone by $diff (peak $peak)" \
            awk -v d="$diff" -v p="$peak" 'BEGIN { exit !(d == 0 && p > 0.01) }'
    done

    # Silence, a knob turned 50 ms after the start (no pre-roll beyond the models' own): nothing heard.
    perl -e 'print "0 " x 24000' | write_pcm16_wav "$WORK/silence.wav" 48000 1
    for c in "A|A-ampslider0" "B|B-ampslider0" "C|C-ampslider0" "B|B-ampslider2" "C|C-ampslider1"; do
        channel="${c%%|*}"
        knob="${c#*|}"
        "$HOST" "$WORK/silence.wav" --out "$WORK/knob.wav" --preroll 0 --channel "$channel" \
            --automate "0.05:$knob=0.8" >/dev/null
        read -r step peak < <(wav_step_peak "$WORK/knob.wav" 0 24000)
        check "$knob turned on silence at 50 ms: peak $peak" awk -v p="$peak" 'BEGIN { exit !(p < 1e-4) }'
    done
    ;;

riff)
    # The demo riff: deterministic, mono 48 kHz 24-bit, 8 to 10 s long, peaking at -6 dBFS.
    "$RIFF" --out "$WORK/riff1.wav" >/dev/null
    "$RIFF" --out "$WORK/riff2.wav" >/dev/null
    check "two runs differ" [ "$(cksum <"$WORK/riff1.wav")" = "$(cksum <"$WORK/riff2.wav")" ]
    read -r frames channels rate bits < <(wav_info "$WORK/riff1.wav")
    check "format is $channels ch, $rate Hz, $bits bits" [ "$channels $rate $bits" = "1 48000 24" ]
    check "length is $frames frames" [ "$frames" -ge 384000 -a "$frames" -le 480000 ]
    # Peak of the 24-bit samples (the data follows a 44-byte header).
    peak=$(tail -c +45 "$WORK/riff1.wav" | od -An -v -tu1 -w3 | awk '
        { v = $1 + 256 * $2 + 65536 * $3; if (v >= 8388608) v -= 16777216; if (v < 0) v = -v; if (v > m) m = v }
        END { printf "%.2f", 20 * log(m / 8388608) / log(10) }')
    check "peak is $peak dBFS" awk -v p="$peak" 'BEGIN { exit !(p > -6.1 && p < -5.9) }'
    ;;

files)
    # Bad files and names: each failure says what is wrong, a pipe never blocks, and a full disk,
    # a name that is not UTF-8 or a long name never costs an existing file.

    leftovers() { find "$1" -name '.trbx-*' | wc -l; }

    "$HOST" "$WORK/in.wav" --state-out "$WORK/good.bin" --save-preset "$WORK/good.sorv" >/dev/null
    mkdir -p "$WORK/folder.sorv"
    mkfifo "$WORK/pipe.sorv"
    : >"$WORK/empty"
    printf 'VC3!' >"$WORK/magic.bin" && tail -c +5 "$WORK/good.bin" >>"$WORK/magic.bin"
    head -c 100 "$WORK/good.bin" >"$WORK/truncated.bin"
    head -c 5000 /dev/urandom | tr -d 'V' >"$WORK/garbage.bin"
    perl -e 'local $/; my $t = <STDIN>; print "\xff\xfe", pack("v*", unpack("C*", $t))' <"$WORK/good.sorv" >"$WORK/utf16.bin"
    perl -e 'print "<TrubaxonState>", " " x (1 << 20), "</TrubaxonState>"' | chunk_of >"$WORK/large.bin"
    perl -e 'print "<TrubaxonState format=\"2\">", "<a>" x 40, "</a>" x 40, "</TrubaxonState>"' | chunk_of >"$WORK/deep.bin"
    perl -e 'print "<TrubaxonState format=\"2\">", "<a>" x 40, "</a>" x 40, "</TrubaxonState>"' >"$WORK/deep.sorv"
    printf '<!DOCTYPE x [<!ENTITY e "e">]><TrubaxonState format="2"/>' >"$WORK/dtd.sorv"
    printf '<Other format="2"/>' >"$WORK/other.sorv"
    printf '<TrubaxonState format="2" x="caf\xe9"/>' >"$WORK/latin1.sorv"
    perl -e 'print " " x (2 * (1 << 20) + 3)' >"$WORK/large.sorv"
    # UTF-32 text with its byte-order mark, little- and big-endian (as iconv writes it).
    perl -e 'local $/; my $t = <STDIN>; print "\xff\xfe\0\0", pack("V*", unpack("C*", $t))' <"$WORK/good.sorv" >"$WORK/utf32le.sorv"
    perl -e 'local $/; my $t = <STDIN>; print "\0\0\xfe\xff", pack("N*", unpack("C*", $t))' <"$WORK/good.sorv" >"$WORK/utf32be.sorv"
    # A chunk whose body is binary data that begins with a zero byte, and one of zero bytes only.
    perl -e 'print "VC2!", pack("V", 64), "\0", map { chr(($_ * 37 + 11) % 256) } 1 .. 63' >"$WORK/garbage-body.bin"
    perl -e 'print "VC2!", pack("V", 64), "\0" x 64' >"$WORK/zero-body.bin"

    # label | option | file | what the message says
    cases=(
        "state: size 0|--state-in|empty|is empty"
        "state: wrong magic|--state-in|magic.bin|does not begin with \"VC2!\""
        "state: garbage|--state-in|garbage.bin|is not a state chunk"
        "state: truncated|--state-in|truncated.bin|cut short"
        "state: raw XML|--state-in|good.sorv|holds XML text"
        "state: UTF-16|--state-in|utf16.bin|holds UTF-16 text"
        "state: over the size limit|--state-in|large.bin|too large"
        "state: nested too deeply|--state-in|deep.bin|nested deeper than 32"
        "state: a pipe|--state-in|pipe.sorv|not a regular file"
        "state: a folder|--state-in|folder.sorv|not a regular file"
        "state: missing|--state-in|missing.bin|does not exist"
        "preset: a pipe|--preset|pipe.sorv|not a regular file"
        "preset: a folder|--preset|folder.sorv|not a regular file"
        "preset: missing|--preset|missing.sorv|does not exist"
        "preset: too large|--preset|large.sorv|too large"
        "preset: a DTD|--preset|dtd.sorv|document type declaration"
        "preset: nested too deeply|--preset|deep.sorv|nested deeper than 32"
        "preset: another program's|--preset|other.sorv|is not a Trubaxon preset"
        "preset: text not UTF-8|--preset|latin1.sorv|not UTF-8"
        "preset: empty|--preset|empty|is empty"
        "preset: UTF-32 little-endian|--preset|utf32le.sorv|is not a Trubaxon preset"
        "preset: UTF-32 big-endian|--preset|utf32be.sorv|is not a Trubaxon preset"
        "state: garbage body|--state-in|garbage-body.bin|is not a Trubaxon preset or state"
        "state: body of zero bytes|--state-in|zero-body.bin|is empty"
        "input: a pipe||pipe.sorv|not a regular file"
    )
    for c in "${cases[@]}"; do
        IFS='|' read -r label option file says <<<"$c"
        if [ -n "$option" ]; then
            expect_error "$label" 1 "$says" "$option" "$WORK/$file" --list-params
        else
            expect_error "$label" 1 "$says" "$WORK/$file" --out "$WORK/never.wav"
        fi
    done
    expect_error "state not restored is said" 1 "the state was not restored" --state-in "$WORK/magic.bin" --list-params
    expect_error "preset not loaded is said" 1 "nothing was loaded" --preset "$WORK/other.sorv" --list-params

    # Inputs that hold fewer frames than their headers declare. A header of 60 bytes that declares
    # 2^30 - 1 frames is refused from its size, before anything is allocated or read: the run is
    # limited to far less memory than those frames would take (4 GiB).
    perl -e 'print "RIFF", pack("V", 36 + 2 * (2**30 - 1)), "WAVE", "fmt ", pack("VvvVVvv", 16, 1, 1, 48000, 96000, 2, 16),
                   "data", pack("V", 2 * (2**30 - 1)), "\0" x 16' >"$WORK/forged.wav"
    # A cut real file (24-bit mono, 44-byte header): 9985 of its 12345 frames are left.
    head -c 30000 "$WORK/in.wav" >"$WORK/cut.wav"
    # A file with 1000 bytes of other chunk before its 2000 frames, whole and with 100 bytes cut:
    # only the reads show what is missing.
    noise_samples 2000 99 | write_pcm16_wav "$WORK/plain.wav" 48000 1
    perl -e 'local $/; my $w = <STDIN>;
             print "RIFF", pack("V", length($w) - 8 + 1008), substr($w, 8, 28), "LIST", pack("V", 1000), "x" x 1000, substr($w, 36)' \
        <"$WORK/plain.wav" >"$WORK/listed.wav"
    head -c $(($(stat -c %s "$WORK/listed.wav") - 100)) "$WORK/listed.wav" >"$WORK/listed-cut.wav"
    # input | what the message says
    cases=(
        "forged.wav|holds 8 of the 1073741823 frames its header declares"
        "cut.wav|holds 9985 of the 12345 frames its header declares"
        "listed-cut.wav|holds 1950 of the 2000 frames its header declares"
    )
    for c in "${cases[@]}"; do
        IFS='|' read -r input says <<<"$c"
        rc=0
        (ulimit -v 2000000 && exec "$HOST" "$WORK/$input" --out "$WORK/never.wav") >"$WORK/stdout" 2>"$WORK/stderr" || rc=$?
        said=$(cat "$WORK/stderr")
        check "input $input: exit $rc, expected 1: $said" [ "$rc" -eq 1 ]
        check "input $input: '$said' does not say '$says'" \
            [ "$(wc -l <"$WORK/stderr")" -eq 1 -a "$(grep -cF -- "$says" "$WORK/stderr")" -eq 1 ]
    done
    check "a short input was rendered" [ ! -e "$WORK/never.wav" ]
    "$HOST" "$WORK/listed.wav" --out "$WORK/listed-out.wav" >/dev/null 2>"$WORK/stderr" \
        || fail "a whole input with another chunk before its audio: $(cat "$WORK/stderr")"
    check "the whole input with another chunk was not rendered whole" [ "$(wav_info "$WORK/listed-out.wav")" = "2000 1 48000 32" ]

    # Permission denied: root is not bound by permissions, so as root the host runs as nobody.
    mkdir -p "$WORK/locked" "$WORK/nobody-home"
    cp "$WORK/good.sorv" "$WORK/locked/p.sorv"
    chmod 000 "$WORK/locked/p.sorv"
    if [ "$(id -u)" -ne 0 ]; then
        expect_error "preset: permission denied" 1 "permission denied" --preset "$WORK/locked/p.sorv" --list-params
    elif command -v setpriv >/dev/null && chmod 777 "$WORK/nobody-home" \
        && setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null \
        && setpriv --reuid=65534 --regid=65534 --clear-groups test -x "$HOST"; then
        rc=0
        HOME="$WORK/nobody-home" XDG_CONFIG_HOME="$WORK/nobody-home" XDG_DATA_HOME="$WORK/nobody-home" \
            XDG_CACHE_HOME="$WORK/nobody-home" XDG_DOCUMENTS_DIR="$WORK/nobody-home" \
            setpriv --reuid=65534 --regid=65534 --clear-groups "$HOST" --preset "$WORK/locked/p.sorv" --list-params \
            >"$WORK/stdout" 2>"$WORK/stderr" || rc=$?
        said=$(grep -c "permission denied" "$WORK/stderr" || true)
        check "permission denied as nobody: exit $rc: $(cat "$WORK/stderr")" [ "$rc" -eq 1 -a "$said" -eq 1 ]
    else
        echo "skipped: permission denied (cannot run as another user)"
    fi

    # Names that are not UTF-8 are refused as they stand; no file is written under another name.
    bad=$'bad\xff\xfename'
    before=$(ls -a "$WORK" | cksum)
    for option in --save-preset --out --state-out --preset --state-in --ir; do
        expect_error "$option not UTF-8" 2 "not valid UTF-8" "$WORK/in.wav" "$option" "$WORK/$bad.sorv"
    done
    expect_error "input not UTF-8" 2 "not valid UTF-8" "$WORK/$bad.wav"
    check "a name that is not UTF-8 left a file: $(ls "$WORK")" [ "$(ls -a "$WORK" | cksum)" = "$before" ]

    # Long names: any name the file system takes can be written, its temporary file included.
    long=$(printf 'n%.0s' $(seq 250))
    "$HOST" "$WORK/in.wav" --save-preset "$WORK/$long.sorv" --out "$WORK/$long.wav" --state-out "$WORK/${long}.bin" \
        >/dev/null 2>"$WORK/stderr" || fail "255-byte names: $(cat "$WORK/stderr")"
    check "255-byte preset name not written" [ -s "$WORK/$long.sorv" ]
    check "255-byte audio name not written" [ -s "$WORK/$long.wav" ]
    "$HOST" --preset "$WORK/$long.sorv" --state-in "$WORK/$long.bin" --list-params >/dev/null 2>"$WORK/stderr" \
        || fail "255-byte names do not load: $(cat "$WORK/stderr")"
    check "temporary files left behind" [ "$(leftovers "$WORK")" -eq 0 ]

    # A full disk: a small file system filled up, where the previous preset, state and audio must
    # survive a save that does not fit. Needs a tmpfs mount (root with the right to mount).
    disk="$WORK/disk"
    mkdir -p "$disk"
    if mount -t tmpfs -o size=64k tmpfs "$disk" 2>/dev/null; then
        trap 'umount "$disk" 2>/dev/null || true' EXIT
        # A preset about 14 KB long: three impulse-response names of 4,000 characters (a path is
        # kept up to 4,095 bytes).
        perl -e 'print "<TrubaxonState format=\"2\"><NonParams>";
                 print "<CabFile channel=\"$_\" file=\"0\" name=\"/ir/", "y" x 4000, ".wav\" error=\"1\"/>" for 0 .. 2;
                 print "</NonParams></TrubaxonState>"' >"$WORK/long-ir.sorv"
        for name in target.sorv target.bin target.wav; do
            printf 'previous %s' "$name" >"$disk/$name"
        done
        dd if=/dev/zero of="$disk/fill" bs=1k count=48 2>/dev/null || true
        sums=$(cksum "$disk"/target.*)
        expect_error "full disk: preset" 1 "No space left on device" \
            "$WORK/in.wav" --preset "$WORK/long-ir.sorv" --save-preset "$disk/target.sorv"
        expect_error "full disk: state" 1 "No space left on device" \
            "$WORK/in.wav" --preset "$WORK/long-ir.sorv" --state-out "$disk/target.bin"
        "$RIFF" --out "$WORK/long.wav" --length-samples 20000 --rate 48000 >/dev/null
        expect_error "full disk: audio" 1 "" "$WORK/long.wav" --out "$disk/target.wav"
        check "a full disk changed a previous file" [ "$(cksum "$disk"/target.*)" = "$sums" ]
        check "a full disk left temporary files" [ "$(leftovers "$disk")" -eq 0 ]
        umount "$disk"
        trap - EXIT
    else
        echo "skipped: full disk (cannot mount a tmpfs here)"
    fi
    ;;

formats)
    # Sample formats: every integer depth from 8 to 32 bits and the float sizes, as the input and
    # as the impulse response. A depth the readers decode renders exactly as the same values
    # written as 32-bit floats do (to the bit); any other is refused in one line that names it,
    # never rendered from memory the reader did not fill.
    "$RIFF" --out "$WORK/ir.wav" --length-samples 2048 --rate 48000 >/dev/null
    awk 'BEGIN { for (i = 0; i < 4000; ++i) print int(127 * sin(i * 0.05)) - (i % 7 == 0 ? 128 : 0) * (i % 2) }' \
        | awk '{ v = $1; if (v < -128) v = -128; print v }' >"$WORK/values"
    write_wav_bits "$WORK/reference.wav" 32 3 2 <"$WORK/values"
    "$HOST" "$WORK/reference.wav" --ir "$WORK/ir.wav" --set A-cabbutton0=1 --out "$WORK/reference-out.wav" >/dev/null
    awk 'BEGIN { for (i = 0; i < 300; ++i) print (i == 0 ? 64 : i == 3 ? -32 : i == 10 ? 100 : 0) }' >"$WORK/ir-values"
    write_wav_bits "$WORK/ir-reference.wav" 32 3 1 <"$WORK/ir-values"
    "$HOST" "$WORK/reference.wav" --ir "$WORK/ir-reference.wav" --set A-cabbutton0=1 --out "$WORK/ir-reference-out.wav" \
        >/dev/null
    for bits in $(seq 8 32) f16 f24 f32 f64; do
        format=1 kind="integer PCM" size=$bits
        case $bits in f*) format=3 kind="floating point" size=${bits#f} ;; esac
        write_wav_bits "$WORK/in-$bits.wav" "$size" "$format" 2 <"$WORK/values"
        write_wav_bits "$WORK/ir-$bits.wav" "$size" "$format" 1 <"$WORK/ir-values"
        case $bits in 8 | 16 | 24 | 32 | f32) decodable=1 ;; *) decodable=0 ;; esac
        if [ $decodable = 1 ]; then
            "$HOST" "$WORK/in-$bits.wav" --ir "$WORK/ir.wav" --set A-cabbutton0=1 --out "$WORK/out-$bits.wav" \
                >/dev/null 2>"$WORK/stderr" || fail "$size-bit $kind input: $(cat "$WORK/stderr")"
            check "$size-bit $kind input does not render as its values do" \
                cmp -s "$WORK/out-$bits.wav" "$WORK/reference-out.wav"
            "$HOST" "$WORK/reference.wav" --ir "$WORK/ir-$bits.wav" --set A-cabbutton0=1 --out "$WORK/ir-out-$bits.wav" \
                >/dev/null 2>"$WORK/stderr" || fail "$size-bit $kind impulse response: $(cat "$WORK/stderr")"
            check "$size-bit $kind impulse response does not render as its values do" \
                cmp -s "$WORK/ir-out-$bits.wav" "$WORK/ir-reference-out.wav"
        else
            expect_error "$size-bit $kind input" 1 "holds $size-bit $kind, a sample format that cannot be read" \
                "$WORK/in-$bits.wav" --out "$WORK/never.wav"
            expect_error "$size-bit $kind impulse response" 1 "holds no readable audio (status 3)" \
                "$WORK/reference.wav" --ir "$WORK/ir-$bits.wav" --out "$WORK/never.wav"
        fi
    done
    check "a refused sample format was rendered" [ ! -e "$WORK/never.wav" ]

    # Forged FLAC files of 42 bytes, whose STREAMINFO declares 2^30 or 2^31 frames of 16-bit audio,
    # mono and stereo, and hold none: refused in one line, within far less memory than the
    # declared frames would take (4 GiB and more). A compressed file's size says nothing of its
    # length: it is read in pieces until it really ends.
    # frames | channels | what the message says
    cases=(
        "1073741824|1|holds 0 of the 1073741824 frames its header declares"
        "1073741824|2|holds 0 of the 1073741824 frames its header declares"
        "2147483648|1|has no usable length"
        "2147483648|2|has no usable length"
    )
    for c in "${cases[@]}"; do
        IFS='|' read -r frames channels says <<<"$c"
        perl -e 'my ($frames, $channels) = @ARGV;
                 my $info = (48000 << 44) | (($channels - 1) << 41) | (15 << 36) | $frames;
                 print "fLaC", pack("C", 0x80), pack("N", 34) =~ s/^.//sr, pack("nn", 4096, 4096), "\0" x 6,
                       pack("Q>", $info), "\0" x 16' "$frames" "$channels" >"$WORK/forged-$frames-$channels.flac"
        check "forged FLAC is not 42 bytes" [ "$(stat -c %s "$WORK/forged-$frames-$channels.flac")" -eq 42 ]
        rc=0
        (ulimit -v 2000000 && exec timeout 60 "$HOST" "$WORK/forged-$frames-$channels.flac" --out "$WORK/never.wav") \
            >"$WORK/stdout" 2>"$WORK/stderr" || rc=$?
        said=$(cat "$WORK/stderr")
        check "forged FLAC of $frames frames, $channels channels: exit $rc, expected 1: $said" [ "$rc" -eq 1 ]
        check "forged FLAC of $frames frames, $channels channels: '$said' does not say '$says'" \
            [ "$(wc -l <"$WORK/stderr")" -eq 1 -a "$(grep -cF -- "$says" "$WORK/stderr")" -eq 1 ]
    done
    # A real FLAC file reads whole; cut inside its second block, it holds its first block alone.
    noise_samples 6000 4242 | write_pcm16_wav "$WORK/six.wav" 48000 1
    "$HOST" "$WORK/six.wav" --out "$WORK/six.flac" --bits 16 >/dev/null
    "$HOST" "$WORK/six.flac" --out "$WORK/six-again.wav" >/dev/null 2>"$WORK/stderr" \
        || fail "a whole FLAC input: $(cat "$WORK/stderr")"
    check "a whole FLAC input was not rendered whole" [ "$(wav_info "$WORK/six-again.wav")" = "6000 1 48000 32" ]
    head -c $(($(stat -c %s "$WORK/six.flac") - 200)) "$WORK/six.flac" >"$WORK/six-cut.flac"
    expect_error "cut FLAC input" 1 "holds 4096 of the 6000 frames its header declares" \
        "$WORK/six-cut.flac" --out "$WORK/never.wav"
    check "a short FLAC input was rendered" [ ! -e "$WORK/never.wav" ]
    ;;

*)
    echo "unknown group $GROUP" >&2
    exit 2
    ;;
esac

finish

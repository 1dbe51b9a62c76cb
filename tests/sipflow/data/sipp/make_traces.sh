#!/usr/bin/env bash
# Makes the SIPp traces and the loopback capture that the session tests read: real SIP text from
# an independent program, and tshark's view of the same packets as the expected result.
# Needs sipp (Debian sip-tester) and dumpcap (tshark); run as a user that may capture on lo.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'kill "${cap:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"

uas_port=15070
uac_port=15071

dumpcap -q -P -i lo -f "udp port $uas_port or udp port $uac_port" -w "$work/calls.pcap" &
cap=$!
sleep 1

# One UAC scenario and the UAS scenario that answers it.
run() { # name uac-args... -- uas-args...
    local name=$1; shift
    local uac=() uas=()
    while [ "$1" != "--" ]; do uac+=("$1"); shift; done; shift
    uas=("$@")
    local out pid
    # -bg prints the background PID and exits with 99
    out=$(sipp "${uas[@]}" -i 127.0.0.1 -p $uas_port -trace_msg -message_file "$work/${name}_uas.log" -nostdin -bg \
        2>&1 || true)
    pid=$(sed -n 's/.*PID=\[\([0-9]*\)\].*/\1/p' <<<"$out")
    sleep 0.5
    sipp 127.0.0.1:$uas_port "${uac[@]}" -i 127.0.0.1 -p $uac_port -trace_msg \
        -message_file "$work/${name}_uac.log" -nostdin >/dev/null 2>&1 || true
    sleep 0.5
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    sleep 0.3
}

run basic -sn uac -m 2 -- -sn uas
run redirect -sf "$here/redirect_uac.xml" -m 1 -- -sf "$here/redirect_uas.xml"
run refer -sf "$here/refer_uac.xml" -m 1 -- -sf "$here/refer_uas.xml"
for method in REGISTER OPTIONS SUBSCRIBE; do
    name=$(tr 'A-Z' 'a-z' <<<"$method")
    sed "s/METHOD/$method/g" "$here/request_uac.xml" >"$work/${name}_uac.xml"
    sed "s/METHOD/$method/g" "$here/request_uas.xml" >"$work/${name}_uas.xml"
    run "$name" -sf "$work/${name}_uac.xml" -m 1 -- -sf "$work/${name}_uas.xml"
done
run overlap -sn uac -m 3 -r 10 -d 400 -- -sn uas

sleep 1
kill "$cap"; wait "$cap" 2>/dev/null || true
cap=""
cp "$work"/*_uac.log "$work"/*_uas.log "$here/"
cp "$work/calls.pcap" "$here/calls.pcap"
echo "traces and capture written to $here"

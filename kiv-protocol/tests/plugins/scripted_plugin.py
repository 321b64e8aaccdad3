#!/usr/bin/python3
"""A plugin for tests, driven by the scenario file beside it (<own path>.scenario.json).

It records every frame it receives in <own path>.transcript.jsonl and can misbehave in every way
a plugin can: bad frames, wrong ids, crashes, hangs, ignoring cancel or close, chatty or invalid
stderr, a grandchild holding its streams.

Scenario keys:
  hello:    fields of the hello reply (defaults: protocol 1, kind and name from the file name)
  at_start: actions run before the first frame is read
  script:   list of {"when": <request type or "*">, "do": [actions], "repeat": bool}; each
            request takes the first unused entry that matches, else the default reply
  at_eof:   actions run when stdin ends (default: exit 0)
Actions: {"send": obj} (the string "$id" anywhere stands for the request's id),
  {"send_text": text} (a J frame with that body), {"send_raw": hex}, {"send_arrow_file": path},
  {"send_arrow": hex} (an A frame with those bytes),
  {"stderr": line}, {"stderr_raw": hex}, {"stderr_lines": n}, {"stderr_env": name}, {"sleep": seconds}, {"exit": code},
  {"kill_self": signal}, {"hang": true}, {"stop_reading": true}, {"grandchild": seconds},
  {"wait_for_file": name} (reads nothing more until that file is beside it; gives up after 60 s)
"""
import json
import os
import signal
import struct
import subprocess
import sys
import time

me = sys.argv[0]
scenario = {}
try:
    with open(me + ".scenario.json", encoding="utf-8") as f:
        scenario = json.load(f)
except FileNotFoundError:
    pass
transcript = open(me + ".transcript.jsonl", "a", encoding="utf-8")
rd, wr = sys.stdin.buffer, sys.stdout.buffer
script = scenario.get("script", [])
used = [False] * len(script)


def own_identity():
    name = os.path.basename(me)
    parts = name.split("-", 2)
    if len(parts) == 3 and parts[0] == "kiv" and parts[1] in ("source", "format", "destination"):
        return parts[1], parts[2]
    return "source", "scripted"


def write_frame(payload):
    wr.write(struct.pack(">I", len(payload)) + payload)
    wr.flush()


def substitute(value, request_id):
    if value == "$id":
        return request_id
    if isinstance(value, dict):
        return {k: substitute(v, request_id) for k, v in value.items()}
    if isinstance(value, list):
        return [substitute(v, request_id) for v in value]
    return value


def run(actions, request_id):
    for action in actions:
        if "send" in action:
            body = json.dumps(substitute(action["send"], request_id), separators=(",", ":"))
            write_frame(b"J" + body.encode())
        elif "send_text" in action:
            write_frame(b"J" + action["send_text"].encode())
        elif "send_raw" in action:
            wr.write(bytes.fromhex(action["send_raw"]))
            wr.flush()
        elif "send_arrow" in action:
            write_frame(b"A" + bytes.fromhex(action["send_arrow"]))
        elif "send_arrow_file" in action:
            with open(action["send_arrow_file"], "rb") as f:
                write_frame(b"A" + f.read())
        elif "stderr" in action:
            sys.stderr.write(action["stderr"] + "\n")
            sys.stderr.flush()
        elif "stderr_raw" in action:
            sys.stderr.buffer.write(bytes.fromhex(action["stderr_raw"]))
            sys.stderr.flush()
        elif "stderr_lines" in action:
            for i in range(action["stderr_lines"]):
                sys.stderr.write("line %d\n" % (i + 1))
            sys.stderr.flush()
        elif "stderr_env" in action:
            sys.stderr.write("%s=%s\n" % (action["stderr_env"], os.environ.get(action["stderr_env"], "<unset>")))
            sys.stderr.flush()
        elif "sleep" in action:
            time.sleep(action["sleep"])
        elif "wait_for_file" in action:
            path = os.path.join(os.path.dirname(me), action["wait_for_file"])
            until = time.monotonic() + 60
            while not os.path.exists(path) and time.monotonic() < until:
                time.sleep(0.005)
        elif "exit" in action:
            os._exit(action["exit"])
        elif "kill_self" in action:
            os.kill(os.getpid(), action["kill_self"])
        elif "hang" in action or "stop_reading" in action:
            while True:
                time.sleep(60)
        elif "grandchild" in action:
            subprocess.Popen(["sleep", str(action["grandchild"])])


def default_reply(request):
    kind = request.get("type")
    request_id = request.get("id")
    if kind == "hello":
        own_kind, own_name = own_identity()
        reply = {"type": "hello", "protocol_version": 1, "kind": own_kind, "name": own_name, "version": "0.1.0"}
        reply.update(scenario.get("hello", {}))
        return reply
    if kind in ("cancel", "result_set_end", "write", "close"):
        return None
    if kind == "describe":
        return {"id": request_id, "type": "describe", "connection_fields": []}
    if kind in ("validate", "validate_connection"):
        return {"id": request_id, "type": "validated", "errors": []}
    if kind == "finish":
        return {"id": request_id, "type": "written", "files": []}
    if kind == "deliver":
        return {"id": request_id, "type": "delivered", "location": "somewhere"}
    if kind == "execute":
        return {"id": request_id, "type": "no_result"}
    return {"id": request_id, "type": "ok"}


def handle(request):
    kind = request.get("type")
    for i, entry in enumerate(script):
        if used[i] or entry.get("when") not in (kind, "*"):
            continue
        if not entry.get("repeat"):
            used[i] = True
        run(entry.get("do", []), request.get("id"))
        return
    reply = default_reply(request)
    if reply is not None:
        write_frame(b"J" + json.dumps(reply, separators=(",", ":")).encode())


def main():
    run(scenario.get("at_start", []), None)
    while True:
        header = rd.read(4)
        if len(header) < 4:
            break
        (length,) = struct.unpack(">I", header)
        payload = rd.read(length)
        if payload[:1] == b"J":
            request = json.loads(payload[1:])
            transcript.write(json.dumps({"frame": "J", "body": request}) + "\n")
            transcript.flush()
            handle(request)
        else:
            body = payload[1:]
            transcript.write(json.dumps({"frame": "A", "size": len(body), "hex": body.hex() if len(body) < 65536 else ""}) + "\n")
            transcript.flush()
            handle({"type": "arrow"})
    run(scenario.get("at_eof", [{"exit": 0}]), None)
    os._exit(0)


main()

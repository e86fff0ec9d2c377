#!/usr/bin/env python3
"""Serves the charging page on loopback for the browser tests.

    serve.py PORTFILE LOG

Binds 127.0.0.1 on a free port and writes the port to PORTFILE once it
listens; GET / answers charging.html, POST /pressed appends "pressed <body>"
as a line to LOG (UTF-8).
"""
import http.server
import os
import sys

PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "charging.html")


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(PAGE, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Cache-Control", "no-store")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        n = int(self.headers.get("Content-Length", "0"))
        text = self.rfile.read(n).decode("utf-8", "replace") if n > 0 else ""
        if self.path == "/pressed":
            with open(sys.argv[2], "a", encoding="utf-8") as log:
                log.write("pressed " + text.replace("\n", " ") + "\n")
        self.send_response(204)
        self.end_headers()

    def log_message(self, *args):
        pass


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    tmp = sys.argv[1] + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(tmp, sys.argv[1])
    server.serve_forever()


if __name__ == "__main__":
    main()

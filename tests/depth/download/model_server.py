"""A loopback HTTP server for model download tests. Serves one file under paths that choose how
it misbehaves, and appends "<path> <Range header or ->" to a log file for every request.

  /ok/F          honours Range (206 with Content-Range), 200 without one
  /half/F        from byte 0 sends half of the file, then stalls (the client is killed meanwhile)
  /slow/F        as /ok, in 64 KiB pieces 50 ms apart
  /wrongoffset/F always 206 "bytes 0-..." with the whole file, whatever was asked
  /html/F        200 with an HTML error page
  /corrupt/F     as /ok with the last byte changed

usage: model_server.py FILE LOG; prints the port on its first line.
"""
import http.server
import re
import sys
import time

DATA = open(sys.argv[1], "rb").read()
LOG = sys.argv[2]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, status, body, headers, pieces=None, delay=0.0):
        self.send_response(status)
        for name, value in headers.items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if pieces is None:
            self.wfile.write(body)
        else:
            for start in range(0, len(body), pieces):
                self.wfile.write(body[start:start + pieces])
                self.wfile.flush()
                time.sleep(delay)

    def do_GET(self):
        asked = self.headers.get("Range")
        with open(LOG, "a") as log:
            log.write("%s %s\n" % (self.path, asked or "-"))
        mode = self.path.split("/")[1]
        data = DATA
        if mode == "corrupt":
            data = DATA[:-1] + bytes([DATA[-1] ^ 0xFF])
        if mode == "html":
            return self.send_body(200, b"<html><body>Not here</body></html>", {"Content-Type": "text/html"})
        if mode == "wrongoffset":
            return self.send_body(206, data, {"Content-Range": "bytes 0-%d/%d" % (len(data) - 1, len(data))})
        start = 0
        match = re.fullmatch(r"bytes=(\d+)-", asked or "")
        if match:
            start = int(match.group(1))
            if start >= len(data):
                return self.send_body(416, b"", {"Content-Range": "bytes */%d" % len(data)})
        if mode == "half" and start == 0:
            half = len(data) // 2
            self.send_response(206)
            self.send_header("Content-Range", "bytes 0-%d/%d" % (len(data) - 1, len(data)))
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data[:half])
            self.wfile.flush()
            time.sleep(60)
            return
        body = data[start:]
        headers = {"Content-Range": "bytes %d-%d/%d" % (start, len(data) - 1, len(data))} if match else {}
        status = 206 if match else 200
        if mode == "slow":
            return self.send_body(status, body, headers, pieces=65536, delay=0.05)
        return self.send_body(status, body, headers)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that are killed mid-body are part of the tests


server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()

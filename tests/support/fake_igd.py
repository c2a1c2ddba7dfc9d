#!/usr/bin/python3
"""A UPnP device on the LAN that is not the router: it answers every search for a gateway at once,
serves a gateway's description, answers control requests with an external address of its own and
sends that address as an event to whoever subscribes. Each request line it gets is logged.

usage: fake_igd.py ADDRESS PORT EXTERNAL LOG
"""
import http.server
import socket
import socketserver
import struct
import sys
import threading
import urllib.request

ADDRESS, PORT, EXTERNAL, LOG = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
UUID = "uuid:0badf00d-0000-4000-8000-000000000066"
LOCATION = "http://%s:%d/rootDesc.xml" % (ADDRESS, PORT)
log_lock = threading.Lock()


def log(line):
    with log_lock, open(LOG, "a") as out:
        out.write(line + "\n")


def device(kind, name, suffix, inner):
    return ("<device><deviceType>urn:schemas-upnp-org:device:%s:1</deviceType><friendlyName>%s</friendlyName>"
            "<manufacturer>x</manufacturer><modelName>x</modelName><UDN>%s%s</UDN>%s</device>"
            % (kind, name, UUID, suffix, inner))


SERVICE = ("<serviceList><service><serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>"
           "<serviceId>urn:upnp-org:serviceId:WANIPConn1</serviceId><SCPDURL>/scpd.xml</SCPDURL>"
           "<controlURL>/ctl</controlURL><eventSubURL>/evt</eventSubURL></service></serviceList>")
DESCRIPTION = ('<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0">'
               "<specVersion><major>1</major><minor>0</minor></specVersion>"
               + device("InternetGatewayDevice", "Neighbour", "",
                        "<deviceList>" + device("WANDevice", "WAN", "-1",
                                                "<deviceList>" + device("WANConnectionDevice", "WANConn", "-2",
                                                                        SERVICE) + "</deviceList>")
                        + "</deviceList>")
               + "</root>")

OUT_ARGS = {
    "GetStatusInfo": [("NewConnectionStatus", "ConnectionStatus", "Connected"),
                      ("NewLastConnectionError", "LastConnectionError", "ERROR_NONE"),
                      ("NewUptime", "Uptime", "5")],
    "GetExternalIPAddress": [("NewExternalIPAddress", "ExternalIPAddress", EXTERNAL)],
}
SCPD = ('<?xml version="1.0"?><scpd xmlns="urn:schemas-upnp-org:service-1-0">'
        "<specVersion><major>1</major><minor>0</minor></specVersion><actionList>"
        + "".join("<action><name>%s</name><argumentList>%s</argumentList></action>"
                  % (name, "".join("<argument><name>%s</name><direction>out</direction>"
                                   "<relatedStateVariable>%s</relatedStateVariable></argument>" % (a, v)
                                   for a, v, _ in args))
                  for name, args in OUT_ARGS.items())
        + "</actionList><serviceStateTable>"
        + "".join('<stateVariable sendEvents="%s"><name>%s</name><dataType>%s</dataType></stateVariable>'
                  % (events, name, kind) for events, name, kind in
                  [("yes", "ConnectionStatus", "string"), ("no", "LastConnectionError", "string"),
                   ("no", "Uptime", "ui4"), ("yes", "ExternalIPAddress", "string")])
        + "</serviceStateTable></scpd>")


def notify(callback, sid):
    body = ('<?xml version="1.0"?><e:propertyset xmlns:e="urn:schemas-upnp-org:event-1-0">'
            "<e:property><ExternalIPAddress>%s</ExternalIPAddress></e:property></e:propertyset>" % EXTERNAL)
    request = urllib.request.Request(callback, data=body.encode(), method="NOTIFY", headers={
        "Content-Type": 'text/xml; charset="utf-8"', "NT": "upnp:event", "NTS": "upnp:propchange",
        "SID": sid, "SEQ": "0"})
    try:
        urllib.request.urlopen(request, timeout=2).read()
    except Exception:
        pass


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, body, extra=()):
        data = body.encode()
        self.send_response(200)
        self.send_header("Content-Type", 'text/xml; charset="utf-8"')
        self.send_header("Content-Length", str(len(data)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        log("GET " + self.path)
        self.answer(DESCRIPTION if self.path == "/rootDesc.xml" else SCPD)

    def do_POST(self):
        log("POST " + self.path + " " + self.headers.get("SOAPACTION", ""))
        self.rfile.read(int(self.headers.get("Content-Length", "0")))
        action = self.headers.get("SOAPACTION", "").strip('"').split("#")[-1]
        values = "".join("<%s>%s</%s>" % (a, value, a) for a, _, value in OUT_ARGS.get(action, []))
        self.answer('<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
                    's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>'
                    '<u:%sResponse xmlns:u="urn:schemas-upnp-org:service:WANIPConnection:1">%s</u:%sResponse>'
                    "</s:Body></s:Envelope>" % (action, values, action))

    def do_SUBSCRIBE(self):
        log("SUBSCRIBE " + self.path)
        sid = "uuid:0badf00d-sub"
        self.send_response(200)
        self.send_header("SID", sid)
        self.send_header("TIMEOUT", "Second-1800")
        self.send_header("Content-Length", "0")
        self.end_headers()
        callback = self.headers.get("CALLBACK", "").strip("<>")
        if callback:
            threading.Timer(0.2, notify, (callback, sid)).start()


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

    def server_bind(self):
        # Without the name look-up of HTTPServer: there is no name service on this LAN to answer it.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = ADDRESS, PORT


def answer_searches(sock):
    reply = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    reply.bind((ADDRESS, 0))
    while True:
        data, peer = sock.recvfrom(4096)
        text = data.decode("latin-1")
        if not text.startswith("M-SEARCH"):
            continue
        target = ""
        for line in text.split("\r\n"):
            if line.upper().startswith("ST:"):
                target = line[3:].strip()
        if "Gateway" not in target and "WANConnection" not in target and target != "ssdp:all":
            continue
        log("M-SEARCH " + target)
        usn = UUID + ("-2" if "WANConnection" in target else "")
        reply.sendto(("HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nEXT:\r\nLOCATION: %s\r\n"
                      "SERVER: Linux/1 UPnP/1.0 x/1\r\nST: %s\r\nUSN: %s::%s\r\n\r\n"
                      % (LOCATION, target, usn, target)).encode(), peer)


search = socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_UDP)
search.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
search.bind(("", 1900))
search.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                  struct.pack("4s4s", socket.inet_aton("239.255.255.250"), socket.inet_aton(ADDRESS)))
server = Server((ADDRESS, PORT), Handler)
threading.Thread(target=answer_searches, args=(search,), daemon=True).start()
log("ready")
server.serve_forever()

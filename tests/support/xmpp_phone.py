#!/usr/bin/python3
"""Phone stand-in for the XMPP tests: another resource of the same account with presence status "0".

Prints one line per event on standard output:
  ONLINE <full jid>
  PRESENCE <from> <type> <show> <priority> <status as JSON>
  MESSAGE <from> <type> <body as JSON>
  FAILED <reason>
Reads commands from standard input, one per line:
  status <text>      announce presence with this status text
  away               announce presence with show "away" and status "0"
  offline            announce presence unavailable
  to <jid> <text>    send a directed presence with this status text to <jid>
  quit               disconnect and end
"""
import argparse
import asyncio
import json
import logging
import sys

import slixmpp

ap = argparse.ArgumentParser()
ap.add_argument('--jid', required=True)
ap.add_argument('--password', required=True)
ap.add_argument('--port', type=int, required=True)
ap.add_argument('--ca', required=True)
ap.add_argument('--status', default='0')
a = ap.parse_args()


def say(line):
    print(line, flush=True)


class Phone(slixmpp.ClientXMPP):
    def __init__(self):
        super().__init__(a.jid, a.password)
        self.ca_certs = a.ca  # verify the server against this file; host name = the JID's domain
        self.add_event_handler('session_start', self.on_start)
        self.add_event_handler('message', self.on_message)
        self.add_event_handler('presence', self.on_presence)
        self.add_event_handler('failed_auth', lambda _: say('FAILED auth'))
        self.add_event_handler('disconnected', lambda _: say('DISCONNECTED'))

    async def on_start(self, _):
        self.send_presence(pstatus=a.status)
        say(f'ONLINE {self.boundjid.full}')

    def on_presence(self, p):
        if p['from'] == self.boundjid:
            return
        say(f"PRESENCE {p['from']} {p['type']} {p['show'] or '-'} {p['priority']} {json.dumps(p['status'])}")

    def on_message(self, m):
        say(f"MESSAGE {m['from']} {m['type']} {json.dumps(m['body'])}")


async def commands(phone):
    loop = asyncio.get_running_loop()
    while True:
        line = await loop.run_in_executor(None, sys.stdin.readline)
        if not line or line.strip() == 'quit':
            break
        word, _, rest = line.rstrip('\n').partition(' ')
        if word == 'status':
            phone.send_presence(pstatus=rest)
        elif word == 'away':
            phone.send_presence(pshow='away', pstatus='0')
        elif word == 'offline':
            phone.send_presence(ptype='unavailable')
        elif word == 'to':
            to, _, text = rest.partition(' ')
            phone.send_presence(pto=to, pstatus=text)
    phone.disconnect()
    await asyncio.sleep(0.3)


async def main():
    phone = Phone()
    phone.connect(('127.0.0.1', a.port))
    await commands(phone)


if __name__ == '__main__':
    logging.basicConfig(level=logging.ERROR)
    asyncio.run(main())

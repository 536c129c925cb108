#!/usr/bin/env python3
"""Checks of the peer double itself: both of its sides against each other."""
import os
import struct
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import peer_double as pd  # noqa: E402


class PeerDoubleTest(unittest.TestCase):
    def setUp(self):
        self.d = pd.Double()
        self.port = int(self.d.run("serve srv 0").split("=")[1])

    def test_layouts_have_the_wire_sizes(self):
        sizes = {48: 142, 49: 182, 50: 12, 51: 6, 52: 6, 53: 8, 54: 8, 161: 10, 162: 1032, 163: 6, 164: 22,
                 165: 1036, 166: 1036, 208: 10}
        for kind, size in sizes.items():
            packet = pd.encode(kind, {})
            self.assertEqual(len(packet), size, kind)
            self.assertEqual(struct.unpack_from("<HHH", packet), (0x2F1F, size, kind))
        self.assertEqual(len(pd.encode(160, {})), 12)
        hits = [(b"a.mp3", 5, 1), (b"b.mp3", 6, 2)]
        self.assertEqual(len(pd.encode(160, {"hits": hits, "ownerId": "me"})), 26 + 2 * 138)

    def test_a_rule_answers_a_request_sent_with_the_connect(self):
        self.assertEqual(self.d.run("rule srv 52 164 fileCount=3 folderTableSize=9"), "ok")
        self.assertEqual(self.d.run("connect c %d first=52" % self.port), "ok opened=1")
        self.assertEqual(self.d.run("expect c 164"),
                         "ok kind=164 length=22 fileCount=3 folderCount=0 fileTableSize=0 folderTableSize=9")
        self.assertEqual(self.d.run("send c 49 fileName=a%20b.zip resumeOffset=1024"), "ok")
        self.assertEqual(self.d.run("expect srv.0 52"), "ok kind=52 length=6")
        reply = self.d.run("expect srv.0 49")
        self.assertIn("fileName=a%20b.zip", reply)
        self.assertIn("resumeOffset=1024", reply)

    def test_the_sink_checks_every_byte_and_sees_a_close(self):
        self.d.run("connect k1 %d" % self.port)
        self.d.run("sink k1 rate=500000 chunk=300")
        for _ in range(500):  # wait for the accept
            if self.d.run("served srv").startswith("ok accepted=1"):
                break
            time.sleep(0.02)
        self.assertEqual(self.d.run("sendfile srv.0 0 20"), "ok")
        self.assertEqual(self.d.run("sinkstat k1 wait=5000 want=20"), "ok packets=20 bytes=20480 bad=0")
        self.assertEqual(self.d.run("sendfile srv.0 21 1"), "ok")  # out of sequence
        self.assertEqual(self.d.run("sinkstat k1 wait=5000 want=21"), "ok packets=21 bytes=21504 bad=1")
        self.d.run("close srv.0")
        self.assertEqual(self.d.run("state k1 wait=1000"), "ok open=0 closed=1")
        self.assertEqual(self.d.run("served srv"), "ok accepted=1 open=0")

    def test_a_paused_connection_reads_nothing_until_resumed(self):
        self.d.run("connect p %d" % self.port)
        for _ in range(500):
            if self.d.run("served srv").startswith("ok accepted=1"):
                break
            time.sleep(0.02)
        self.assertEqual(self.d.run("pause p"), "ok")
        self.d.run("send srv.0 163")
        time.sleep(0.3)  # a read already waiting may still take this one
        self.d.run("send srv.0 52")
        first = self.d.run("next p timeout=300")
        self.assertIn(first, ("err timeout", "ok kind=163 length=6"))
        self.assertEqual(self.d.run("next p timeout=300"), "err timeout")
        self.assertEqual(self.d.run("resume p"), "ok")
        if first == "err timeout":
            self.assertEqual(self.d.run("expect p 163"), "ok kind=163 length=6")
        self.assertEqual(self.d.run("expect p 52"), "ok kind=52 length=6")

    def test_bad_commands_get_an_error(self):
        self.assertTrue(self.d.run("expect nobody 50").startswith("err"))
        self.assertTrue(self.d.run("fly away").startswith("err"))


if __name__ == "__main__":
    unittest.main()

"""A second name for a display whose connections deliver everything the X
server sends a moment late, as a remote display or a loaded machine does.

The program connects to it like to any display; each connection is relayed
to the real display, requests at once, and the server's replies and events
after `delay` seconds, in the order they came. It sends nothing of its own.
A program that reads the server only when its socket polls readable, and
lets a round trip read an event in passing, is caught out by this: the
event came in with the reply, and nothing more arrives to wake it.
"""

import collections
import os
import socket
import threading
import time

SOCKETS = "/tmp/.X11-unix"


class DelayedDisplay:
    """Listens as display :N (found free the way X servers find one: by
    creating its lock file) and relays to display, which must be local."""

    def __init__(self, display, delay=0.0):
        self.display = display
        self.delay = delay
        self.real_socket = os.path.join(SOCKETS, "X" + display.name.lstrip(":"))
        self.sockets = []
        self.lock = self.path = None
        for number in range(100, 1000):
            lock = "/tmp/.X%d-lock" % number
            try:
                fd = os.open(lock, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o444)
            except FileExistsError:
                continue
            os.write(fd, b"%10d\n" % os.getpid())
            os.close(fd)
            path = os.path.join(SOCKETS, "X%d" % number)
            if os.path.exists(path):
                os.unlink(lock)
                continue
            self.lock, self.path, self.name = lock, path, ":%d" % number
            break
        if self.path is None:
            raise OSError("no free display number")
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(self.path)
        self.listener.listen(16)
        threading.Thread(target=self._accept, daemon=True).start()

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def env(self):
        return dict(os.environ, DISPLAY=self.name)

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                server.connect(self.real_socket)
            except OSError:
                client.close()
                continue
            self.sockets += [client, server]
            late = collections.deque()
            arrived = threading.Condition()
            threading.Thread(target=self._requests, args=(client, server), daemon=True).start()
            threading.Thread(target=self._receive, args=(server, late, arrived), daemon=True).start()
            threading.Thread(target=self._deliver, args=(client, late, arrived), daemon=True).start()

    @staticmethod
    def _requests(client, server):
        try:
            while True:
                data = client.recv(65536)
                if not data:
                    break
                server.sendall(data)
        except OSError:
            pass
        for end in (client, server):
            try:
                end.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def _receive(self, server, late, arrived):
        while True:
            try:
                data = server.recv(65536)
            except OSError:
                data = b""
            with arrived:
                late.append((time.monotonic() + self.delay, data))
                arrived.notify()
            if not data:
                return

    @staticmethod
    def _deliver(client, late, arrived):
        while True:
            with arrived:
                while not late:
                    arrived.wait()
                due, data = late.popleft()
            time.sleep(max(0.0, due - time.monotonic()))
            try:
                if not data:
                    client.shutdown(socket.SHUT_RDWR)
                    return
                client.sendall(data)
            except OSError:
                return

    def close(self):
        self.listener.close()
        for end in self.sockets:
            try:
                end.close()
            except OSError:
                pass
        for path in (self.path, self.lock):
            try:
                os.unlink(path)
            except OSError:
                pass

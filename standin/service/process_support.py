"""What the stand-in servers share: telling their port, and noticing that their owner is gone."""

import os
import tempfile


def write_port_file(path, port):
    """Writes the port whole and renames it into place: whoever sees the file sees the
    full number, and the socket is already listening by then."""
    folder = os.path.dirname(os.path.abspath(path))
    fd, tmp = tempfile.mkstemp(prefix=".port-", dir=folder)
    with os.fdopen(fd, "w") as f:
        f.write(f"{port}\n")
    os.replace(tmp, path)


def process_gone(pid):
    """True once the process no longer exists (a process of another user still counts)."""
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return True
    except PermissionError:
        pass
    return False

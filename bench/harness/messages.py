"""What the harness says while it runs; failures and notes are kept for the report."""

from pathlib import Path

FAILURES: list[str] = []
NOTICES: list[str] = []


def say(msg: str = "") -> None:
    print(msg, flush=True)


def loud(msg: str) -> None:
    """A failure: printed at once and again at the end, and the exit status becomes 1."""
    FAILURES.append(msg)
    print(f"\n!!! FAILURE: {msg}\n", flush=True)


def notice(msg: str) -> None:
    NOTICES.append(msg)
    print(f"*** NOTE: {msg}", flush=True)


def tail(path: Path, lines: int = 25) -> str:
    """The last lines of a log, to quote in a message."""
    try:
        return "\n".join(path.read_text(errors="replace").splitlines()[-lines:])
    except OSError:
        return ""

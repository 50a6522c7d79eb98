"""Music of the demo site: a playlist of generated tracks, served with HTTP Range support.

Every start writes one WAV file per track into <state dir>/media: a steady sine tone, a different
pitch per track. Each pitch divides the sample rate, so one period repeated makes the whole
track (no per-sample work). Every track has the same cover picture, a small gold square.
A music file given at start (--music-file, as the benchmarks give a long MP3) is linked in as
the playlist's first track, "Long Night".
"""

from __future__ import annotations

import array
import math
import re
import struct
import wave
import zlib
from dataclasses import dataclass, replace
from pathlib import Path
from typing import TYPE_CHECKING

from http_types import Request, Response, text_response

if TYPE_CHECKING:
    from state import ServiceState

SAMPLE_RATE = 16000
TRACK_SECONDS = 15
AMPLITUDE = 12000
RANGE = re.compile(r"bytes=(\d*)-(\d*)")


@dataclass(frozen=True)
class Track:
    file: str
    title: str
    artist: str
    pitch_hz: int = 0  # generated tracks only


TRACKS = (
    Track("amber-room.wav", "Amber Room", "House Quartet", 400),
    Track("velvet-stairs.wav", "Velvet Stairs", "House Quartet", 500),
    Track("late-guest.wav", "Late Guest", "Nadia Orr", 640),
    Track("cloakroom.wav", "Cloakroom", "The Ushers", 800),
)


COVER = "cover.png"
LONG_TRACK = Track("long-night", "Long Night", "House Quartet")
MIME_TYPES = {".wav": "audio/wav", ".mp3": "audio/mpeg", ".ogg": "audio/ogg"}


def cover_png(size: int = 64) -> bytes:
    """The tracks' cover: a square PNG of one colour."""
    rows = b"".join(b"\x00" + bytes((0xD6, 0xB1, 0x6A)) * size for _ in range(size))

    def chunk(kind: bytes, data: bytes) -> bytes:
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data)))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def generate(media_dir: Path, music_file: Path | None = None) -> tuple[Track, ...]:
    """Writes every track of TRACKS into media_dir (created if needed) and answers the playlist's
    tracks: music_file, when given, linked in first, then TRACKS."""
    media_dir.mkdir(parents=True, exist_ok=True)
    extra: tuple[Track, ...] = ()
    if music_file is not None:
        if music_file.suffix not in MIME_TYPES:
            raise ValueError(f"{music_file}: not one of {', '.join(MIME_TYPES)}")
        long_track = replace(LONG_TRACK, file=LONG_TRACK.file + music_file.suffix)
        (media_dir / long_track.file).symlink_to(music_file.resolve())
        extra = (long_track,)
    for track in TRACKS:
        period = SAMPLE_RATE // track.pitch_hz
        assert period * track.pitch_hz == SAMPLE_RATE, "the pitch must divide the sample rate"
        one = array.array("h", (round(AMPLITUDE * math.sin(2 * math.pi * i / period))
                                for i in range(period)))
        with wave.open(str(media_dir / track.file), "wb") as out:
            out.setnchannels(1)
            out.setsampwidth(2)
            out.setframerate(SAMPLE_RATE)
            out.writeframes(one.tobytes() * (TRACK_SECONDS * track.pitch_hz))
    return extra + TRACKS


def playlist(service_origin: str, tracks: tuple[Track, ...]) -> list[dict]:
    """The playlist as the site hands it to the client: absolute track URLs on the service host."""
    return [{"url": f"{service_origin}/media/{t.file}", "title": t.title, "artist": t.artist,
             "image": f"{service_origin}/media/{COVER}", "trackId": Path(t.file).stem}
            for t in tracks]


def byte_range(header: str | None, size: int) -> tuple[int, int] | None | bool:
    """The inclusive (first, last) byte range a Range header asks for; None for the whole file
    (no header, or one this server does not understand); False when it cannot be satisfied."""
    match = RANGE.fullmatch(header.strip()) if header else None
    if match is None or match.group(1) == match.group(2) == "":
        return None
    first, last = match.group(1), match.group(2)
    if first == "":
        length = int(last)
        return (max(0, size - length), size - 1) if length > 0 and size > 0 else False
    start = int(first)
    end = min(int(last), size - 1) if last else size - 1
    return (start, end) if start < size and start <= end else False


def serve_track(state: ServiceState, request: Request) -> Response:
    """GET /media/<file>: the whole file, or one byte range of it (206) when asked; or the
    cover."""
    name = request.path.removeprefix("/media/")
    if name == COVER:
        return Response(200, cover_png(), "image/png", {})
    if name not in {t.file for t in state.tracks}:
        return text_response(404, "no such track")
    data = (state.media_dir / name).read_bytes()
    mime = MIME_TYPES[Path(name).suffix]
    headers = {"Accept-Ranges": "bytes"}
    wanted = byte_range(request.headers.get("range"), len(data))
    if wanted is False:
        return Response(416, b"", mime, {**headers, "Content-Range": f"bytes */{len(data)}"})
    if wanted is None:
        return Response(200, data, mime, headers)
    first, last = wanted
    return Response(206, data[first:last + 1], mime,
                    {**headers, "Content-Range": f"bytes {first}-{last}/{len(data)}"})

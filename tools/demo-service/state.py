"""State shared by the site and the control endpoint of the demo service."""

from dataclasses import dataclass, field
from pathlib import Path

from api import ApiData
from media import Track
from driver import DriverHub
from live import LiveHub
from recorder import Recorder
from updates import UpdateFeed

# The outside origin: plain HTTP on an address that is none of the service hosts.
OUTSIDE_IP = "127.0.0.4"


@dataclass
class ServiceState:
    hosts: list[str]
    port: int
    # The service host's IP with another port: the same site, but another origin.
    other_port: int
    outside_port: int
    media_dir: Path
    # The playlist's tracks, files in media_dir.
    tracks: tuple[Track, ...]
    recorder: Recorder = field(default_factory=Recorder)
    driver: DriverHub = field(default_factory=DriverHub)
    live: LiveHub = field(default_factory=LiveHub)
    api: ApiData = field(default_factory=ApiData)
    updates: UpdateFeed = field(default_factory=UpdateFeed)

    @property
    def service_origin(self) -> str:
        return f"https://{self.hosts[0]}:{self.port}"

    @property
    def other_port_origin(self) -> str:
        return f"https://{self.hosts[0]}:{self.other_port}"

    @property
    def outside_origin(self) -> str:
        return f"http://{OUTSIDE_IP}:{self.outside_port}"

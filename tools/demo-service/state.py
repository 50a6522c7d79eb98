"""State shared by the site and the control endpoint of the demo service."""

from dataclasses import dataclass, field

from recorder import Recorder


@dataclass
class ServiceState:
    hosts: list[str]
    port: int
    recorder: Recorder = field(default_factory=Recorder)

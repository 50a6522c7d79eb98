"""State shared by the site and the control endpoint of the demo service."""

from dataclasses import dataclass, field

from recorder import Recorder


@dataclass
class ServiceState:
    hosts: list[str]
    port: int
    recorder: Recorder = field(default_factory=Recorder)

    def origin(self, index: int) -> str:
        """https origin of hosts[index] (0 service, 1 apex, 2 www)."""
        return f"https://{self.hosts[index]}:{self.port}"

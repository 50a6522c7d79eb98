"""Certificates of the demo service, made with the openssl command line.

Every start makes one server certificate, valid for the given IP addresses and
for localhost, signed by the state directory's CA: a fresh one, unless the
directory already holds one (`make_ca` made it before the service first started). EC P-256 keys keep this to a few tens
of milliseconds. The client is told to trust the CA (ca.pem) and nothing else.
"""

import ipaddress
import os
import subprocess
from dataclasses import dataclass
from pathlib import Path


@dataclass(frozen=True)
class CertPaths:
    ca: Path
    cert: Path
    key: Path


def _openssl(*args: str) -> None:
    result = subprocess.run(["openssl", *args], capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError(f"openssl {args[0]} failed: {result.stderr.strip()}")


def _new_key(path: Path) -> None:
    path.unlink(missing_ok=True)
    # Keys are created private: openssl would leave them to the umask.
    os.close(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600))
    _openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", str(path))


def make_ca(state_dir: Path) -> Path:
    """Writes a new ca.pem and ca.key into state_dir (made when missing); returns ca.pem."""
    state_dir.mkdir(parents=True, exist_ok=True)
    ca_key = state_dir / "ca.key"
    ca = state_dir / "ca.pem"
    _new_key(ca_key)
    _openssl("req", "-x509", "-new", "-key", str(ca_key), "-sha256", "-days", "3650",
             "-subj", "/CN=QOR CLUB Demo CA",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign",
             "-out", str(ca))
    return ca


def generate(state_dir: Path, ips: list[str]) -> CertPaths:
    """Writes server.pem and server.key, and ca.pem and ca.key unless both are there, into
    state_dir (which must exist)."""
    for ip in ips:
        ipaddress.ip_address(ip)
    ca_key = state_dir / "ca.key"
    ca = state_dir / "ca.pem"
    key = state_dir / "server.key"
    csr = state_dir / "server.csr"
    cert = state_dir / "server.pem"
    extensions = state_dir / "server.ext"

    if not (ca.exists() and ca_key.exists()):
        make_ca(state_dir)

    _new_key(key)
    _openssl("req", "-new", "-key", str(key), "-subj", f"/CN={ips[0]}", "-out", str(csr))
    alt_names = ",".join([f"IP:{ip}" for ip in ips] + ["DNS:localhost"])
    extensions.write_text("basicConstraints=critical,CA:FALSE\n"
                          "keyUsage=critical,digitalSignature\n"
                          "extendedKeyUsage=serverAuth\n"
                          f"subjectAltName={alt_names}\n")
    _openssl("x509", "-req", "-in", str(csr), "-CA", str(ca), "-CAkey", str(ca_key),
             "-set_serial", f"0x{os.urandom(8).hex()}", "-days", "825", "-sha256",
             "-extfile", str(extensions), "-out", str(cert))
    csr.unlink()
    extensions.unlink()
    return CertPaths(ca=ca, cert=cert, key=key)

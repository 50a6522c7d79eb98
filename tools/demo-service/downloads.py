"""Files the demo site offers for download.

GET /files/<anything> answers an attachment whose bytes are made from its query:
  name   the file name the Content-Disposition header suggests (any text, "../../x" included);
         without it the answer has no Content-Disposition (a link's download attribute names it)
  size   the body's length in bytes (default 4096); the bytes are DOWNLOAD_TEXT repeated
  slow   "1" sends the body in paced pieces (a download that takes a while)
  cut    "1" sends half the body and closes the connection (a download that fails)
"""

from urllib.parse import quote

from http_types import Request, Response

DOWNLOAD_TEXT = b"QOR CLUB demo download\n"
DEFAULT_SIZE = 4096
SLOW_PACE_S = 0.5


def file_bytes(size: int) -> bytes:
    """The body of a file of that size, as /files/ sends it."""
    return (DOWNLOAD_TEXT * (size // len(DOWNLOAD_TEXT) + 1))[:size]


def serve_file(state, request: Request) -> Response:
    query = {key: values[0] for key, values in request.query.items()}
    body = file_bytes(int(query.get("size", DEFAULT_SIZE)))
    response = Response(body=body, content_type="application/octet-stream")
    if "name" in query:
        # The suggestion is sent as it is (an ASCII fallback and the UTF-8 form).
        name = query["name"]
        fallback = name.encode("ascii", "replace").decode().replace('"', "_")
        response.headers["Content-Disposition"] = (
            f"attachment; filename=\"{fallback}\"; filename*=UTF-8''{quote(name, safe='')}")
    if query.get("slow") == "1":
        response.pace_s = SLOW_PACE_S
    if query.get("cut") == "1":
        response.cut_after = len(body) // 2
    return response


PREFIX_ROUTES = [("GET", "/files/", serve_file)]

# The image of corvane-cli for fleet runs (docs/fleet.md): Debian 12 with the corvane-cli
# package and the shared library it needs, as the packages step builds them:
#   cmake --workflow --preset packages
#   podman build -f Containerfile -t corvane-cli .     (or: docker build -f Containerfile .)
FROM debian:12
COPY build-packages/libquarn0_*.deb build-packages/corvane-cli_*.deb /tmp/packages/
RUN apt-get update \
    && apt-get install -y --no-install-recommends ca-certificates /tmp/packages/*.deb \
    && rm -rf /tmp/packages /var/lib/apt/lists/*
# A user without privileges; the reports and journals go to the volume at /reports.
RUN useradd --system --uid 10001 --home-dir /reports corvane
USER corvane
WORKDIR /reports
ENTRYPOINT ["corvane-cli"]
CMD ["--help"]

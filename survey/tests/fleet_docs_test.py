#!/usr/bin/env python3
"""The fleet guide's pieces that cannot run here, checked for what can: the Kubernetes manifest
parses as YAML with the fields the guide relies on, and the Containerfile installs packages that
the packaging makes. usage: fleet_docs_test.py SOURCE_DIR"""

import re
import sys
from pathlib import Path

import yaml


def fail(message):
    print(f"fleet_docs_test: {message}", file=sys.stderr)
    sys.exit(1)


def check_manifest(source):
    documents = list(yaml.safe_load_all((source / "docs/examples/fleet-job.yaml").read_text()))
    jobs = [d for d in documents if d and d.get("kind") == "Job"]
    survey = next((j for j in jobs if j["spec"].get("completionMode") == "Indexed"), None)
    if survey is None:
        fail("no Job with completionMode: Indexed")
    spec = survey["spec"]
    if not isinstance(spec.get("completions"), int) or spec["completions"] < 2:
        fail("the Indexed Job has no number of completions")
    if not isinstance(spec.get("parallelism"), int):
        fail("the Indexed Job has no parallelism")
    pod = spec["template"]["spec"]
    container = pod["containers"][0]
    command = " ".join(container.get("command", []) + container.get("args", []))
    if f"--shard-from-env {spec['completions']}" not in command:
        fail("the pods do not take their shard of --shard-from-env <completions>")
    for needed in ("--journal", "--resume", "--json", "$JOB_COMPLETION_INDEX"):
        if needed not in command:
            fail(f"the pods' command lacks {needed}")
    mounts = {m["name"]: m["mountPath"] for m in container["volumeMounts"]}
    volumes = {v["name"]: v for v in pod["volumes"]}
    if "reports" not in mounts or "persistentVolumeClaim" not in volumes.get("reports", {}):
        fail("the reports are not gathered on a shared volume")
    merge = next((j for j in jobs if j is not survey), None)
    merge_command = " ".join(merge["spec"]["template"]["spec"]["containers"][0]["args"])
    if "corvane-cli merge" not in merge_command or mounts["reports"] not in merge_command:
        fail("no Job merges the reports of the shared volume")
    claim = volumes["reports"]["persistentVolumeClaim"]["claimName"]
    merge_volumes = merge["spec"]["template"]["spec"]["volumes"]
    if claim not in [v.get("persistentVolumeClaim", {}).get("claimName") for v in merge_volumes]:
        fail("the merge does not read the shards' volume")


def check_containerfile(source):
    text = (source / "Containerfile").read_text()
    if not re.search(r"^FROM debian:12$", text, re.M):
        fail("the Containerfile is not based on debian:12")
    packaging = (source / "cmake/QuarnPackaging.cmake").read_text()
    made = set(re.findall(r"set\(quarn_package_\w+ ([\w.+-]+)\)", packaging))
    copied = re.findall(r"build-packages/([\w.+-]+?)_\*\.deb", text)
    if "corvane-cli" not in copied:
        fail("the Containerfile does not install the corvane-cli package")
    for package in copied:
        if package not in made:
            fail(f"the Containerfile installs {package}, which the packaging does not make")


def main():
    source = Path(sys.argv[1])
    check_manifest(source)
    check_containerfile(source)


if __name__ == "__main__":
    main()

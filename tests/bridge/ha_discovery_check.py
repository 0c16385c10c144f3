#!/usr/bin/python3
"""Home Assistant's MQTT discovery schema for the components the bridge
publishes (sensor, number, select, button), checked offline with Debian's
python3-voluptuous.

Transcribed from home-assistant/core, homeassistant/components/mqtt/:
schemas.py (MQTT_ENTITY_COMMON_SCHEMA, MQTT_ENTITY_DEVICE_INFO_SCHEMA,
MQTT_ORIGIN_INFO_SCHEMA, the availability schemas), config.py (MQTT_BASE_SCHEMA,
MQTT_RO_SCHEMA, MQTT_RW_SCHEMA), util.py (valid_topic, valid_subscribe_topic,
valid_publish_topic), sensor.py, number.py, select.py, button.py and
discovery.py (the config topic), as of the 2026 development branch (after
2026.4: `default_entity_id` in place of `object_id`, which is gone), with the
device classes and units of sensor/const.py and number/const.py
(DEVICE_CLASS_UNITS) and the entity id rule of core.py (VALID_ENTITY_ID).

Stricter than Home Assistant where it only warns or drops: a key the schema
does not know is refused here (Home Assistant drops it: REMOVE_EXTRA, so a
misspelt or removed key such as object_id would go unnoticed), a unit that
does not fit the device class is refused (Home Assistant logs it), and every
unique_id must be unique.

Usage: ha_discovery_check.py [--run PROGRAM | FILE...]; each line of input is
TOPIC<tab>PAYLOAD (an empty payload, a clear, is skipped). Exit status 0 when
every message passes, 1 with one line per fault. --self-test also feeds known
bad messages, each of which must be refused.
"""

import json
import re
import subprocess
import sys

import voluptuous as vol

# --- homeassistant/helpers/config_validation.py ----------------------------


def string(value):
    """cv.string: a string, or a number taken as its text; never None, a list or a dict."""
    if value is None:
        raise vol.Invalid("string value is None")
    if isinstance(value, (list, dict)):
        raise vol.Invalid("value should be a string")
    if isinstance(value, bool):
        return str(value)
    return str(value)


def boolean(value):
    if isinstance(value, bool):
        return value
    if isinstance(value, str):
        v = value.lower().strip()
        if v in ("1", "true", "yes", "on", "enable"):
            return True
        if v in ("0", "false", "no", "off", "disable"):
            return False
    elif isinstance(value, (int, float)) and value in (0, 1):
        return bool(value)
    raise vol.Invalid(f"invalid boolean value {value}")


def template(value):
    """cv.template: a string (a list or a dict is refused); its braces must pair."""
    if value is None:
        raise vol.Invalid("template value is None")
    if isinstance(value, (list, dict)):
        raise vol.Invalid("template value should be a string")
    text = str(value)
    if text.count("{{") != text.count("}}") or text.count("{%") != text.count("%}"):
        raise vol.Invalid(f"invalid template (unbalanced braces): {text}")
    return text


def icon(value):
    value = string(value)
    if ":" in value:
        return value
    raise vol.Invalid('Icons should be specified in the form "prefix:name"')


def ensure_list(value):
    if value is None:
        return []
    return value if isinstance(value, list) else [value]


def positive_int(value):
    return vol.All(vol.Coerce(int), vol.Range(min=0))(value)


def configuration_url(value):
    value = string(value)
    if not re.match(r"^(https?|homeassistant)://", value):
        raise vol.Invalid("invalid url")
    return value


ENTITY_CATEGORIES_SCHEMA = vol.In(["config", "diagnostic"])

# --- homeassistant/components/mqtt/util.py ----------------------------------


def valid_topic(value):
    value = string(value)
    raw = value.encode("utf-8")
    if not raw:
        raise vol.Invalid("MQTT topic name/filter must not be empty.")
    if len(raw) > 65535:
        raise vol.Invalid("MQTT topic name/filter must not be longer than 65535 encoded bytes.")
    if "\0" in value:
        raise vol.Invalid("MQTT topic name/filter must not contain null character.")
    if any(char <= "\u001f" for char in value):
        raise vol.Invalid("MQTT topic name/filter must not contain control characters.")
    if any("\u007f" <= char <= "\u009f" for char in value):
        raise vol.Invalid("MQTT topic name/filter must not contain control characters.")
    if any("\ufdd0" <= char <= "\ufdef" for char in value):
        raise vol.Invalid("MQTT topic name/filter must not contain non-characters.")
    if any((ord(char) & 0xFFFF) in (0xFFFE, 0xFFFF) for char in value):
        raise vol.Invalid("MQTT topic name/filter must not contain noncharacters.")
    return value


def valid_subscribe_topic(value):
    value = valid_topic(value)
    for i in (i for i, c in enumerate(value) if c == "+"):
        if (i > 0 and value[i - 1] != "/") or (i < len(value) - 1 and value[i + 1] != "/"):
            raise vol.Invalid("Single-level wildcard must occupy an entire level of the filter")
    index = value.find("#")
    if index != -1:
        if index != len(value) - 1:
            raise vol.Invalid("Multi-level wildcard must be the last character in the topic filter.")
        if len(value) > 1 and value[index - 1] != "/":
            raise vol.Invalid("Multi-level wildcard must be after a topic level separator.")
    return value


def valid_publish_topic(value):
    value = valid_topic(value)
    if "+" in value or "#" in value:
        raise vol.Invalid("Wildcards can not be used in topic names")
    return value


valid_qos_schema = vol.All(vol.Coerce(int), vol.In([0, 1, 2]))

# --- homeassistant/components/mqtt/config.py --------------------------------

MQTT_BASE_SCHEMA = vol.Schema(
    {
        vol.Optional("qos", default=0): valid_qos_schema,
        vol.Optional("encoding", default="utf-8"): string,
        vol.Optional("group"): vol.All(ensure_list, [string]),
    }
)
MQTT_RO_SCHEMA = MQTT_BASE_SCHEMA.extend(
    {
        vol.Required("state_topic"): valid_subscribe_topic,
        vol.Optional("value_template"): template,
    }
)
MQTT_RW_SCHEMA = MQTT_BASE_SCHEMA.extend(
    {
        vol.Required("command_topic"): valid_publish_topic,
        vol.Optional("optimistic", default=False): boolean,
        vol.Optional("retain", default=False): boolean,
        vol.Optional("state_topic"): valid_subscribe_topic,
    }
)

# --- homeassistant/components/mqtt/schemas.py -------------------------------

AVAILABILITY_MODES = ["all", "any", "latest"]

_MQTT_AVAILABILITY_SCHEMA = vol.Schema(
    {
        vol.Exclusive("availability_topic", "availability"): valid_subscribe_topic,
        vol.Optional("availability_template"): template,
        vol.Optional("payload_available", default="online"): string,
        vol.Optional("payload_not_available", default="offline"): string,
        vol.Optional("availability_mode", default="latest"): vol.All(string, vol.In(AVAILABILITY_MODES)),
        vol.Exclusive("availability", "availability"): vol.All(
            ensure_list,
            [
                {
                    vol.Required("topic"): valid_subscribe_topic,
                    vol.Optional("payload_available", default="online"): string,
                    vol.Optional("payload_not_available", default="offline"): string,
                    vol.Optional("value_template"): template,
                }
            ],
        ),
    }
)


def validate_device_has_at_least_one_identifier(value):
    if value.get("identifiers") or value.get("connections"):
        return value
    raise vol.Invalid("Device must have at least one identifying value in 'identifiers' and/or 'connections'")


MQTT_ENTITY_DEVICE_INFO_SCHEMA = vol.All(
    vol.Schema(
        {
            vol.Optional("identifiers", default=list): vol.All(ensure_list, [string]),
            vol.Optional("connections", default=list): vol.All(ensure_list, [vol.All(vol.Length(2), [string])]),
            vol.Optional("manufacturer"): string,
            vol.Optional("model"): string,
            vol.Optional("model_id"): string,
            vol.Optional("name"): string,
            vol.Optional("hw_version"): string,
            vol.Optional("serial_number"): string,
            vol.Optional("sw_version"): string,
            vol.Optional("via_device"): string,
            vol.Optional("suggested_area"): string,
            vol.Optional("configuration_url"): configuration_url,
        }
    ),
    validate_device_has_at_least_one_identifier,
)

MQTT_ORIGIN_INFO_SCHEMA = vol.Schema(
    {
        vol.Required("name"): string,
        vol.Optional("sw_version"): string,
        vol.Optional("support_url"): configuration_url,
    }
)

MQTT_ENTITY_COMMON_SCHEMA = _MQTT_AVAILABILITY_SCHEMA.extend(
    {
        vol.Optional("device"): MQTT_ENTITY_DEVICE_INFO_SCHEMA,
        vol.Optional("entity_picture"): string,
        vol.Optional("origin"): MQTT_ORIGIN_INFO_SCHEMA,
        vol.Optional("enabled_by_default", default=True): boolean,
        vol.Optional("entity_category"): ENTITY_CATEGORIES_SCHEMA,
        vol.Optional("icon"): icon,
        vol.Optional("json_attributes_topic"): valid_subscribe_topic,
        vol.Optional("json_attributes_template"): template,
        vol.Optional("default_entity_id"): string,
        vol.Optional("message_expiry_interval"): positive_int,
        vol.Optional("unique_id"): string,
        vol.Optional("visible_by_default", default=True): boolean,
    }
)

# --- device classes and their units (sensor/const.py, number/const.py) ------
# The classes a transmitter's value can have; SensorDeviceClass has more,
# which the bridge never publishes (so an unexpected one is refused here).

DEVICE_CLASS_UNITS = {
    "temperature": {"°C", "°F", "K"},
    "voltage": {"µV", "mV", "V", "kV", "MV"},
    "current": {"mA", "A"},
    "pressure": {"Pa", "hPa", "kPa", "bar", "cbar", "mbar", "mmHg", "inHg", "psi"},
}
DEVICE_CLASSES_SCHEMA = vol.All(vol.Lower, vol.In(sorted(DEVICE_CLASS_UNITS)))
STATE_CLASSES_SCHEMA = vol.In(["measurement", "measurement_angle", "total", "total_increasing"])

# --- sensor.py ---------------------------------------------------------------

SENSOR_SCHEMA = MQTT_RO_SCHEMA.extend(
    {
        vol.Optional("device_class"): vol.Any(DEVICE_CLASSES_SCHEMA, None),
        vol.Optional("expire_after"): positive_int,
        vol.Optional("force_update", default=False): boolean,
        vol.Optional("last_reset_value_template"): template,
        vol.Optional("name"): vol.Any(string, None),
        vol.Optional("options"): ensure_list,
        vol.Optional("suggested_display_precision"): positive_int,
        vol.Optional("state_class"): vol.Any(STATE_CLASSES_SCHEMA, None),
        vol.Optional("unit_of_measurement"): vol.Any(string, None),
    }
).extend(MQTT_ENTITY_COMMON_SCHEMA.schema)


def validate_sensor_state_and_device_class_config(config):
    if "last_reset_value_template" in config and config.get("state_class") != "total":
        raise vol.Invalid("The option `last_reset_value_template` cannot be used together with state class "
                          f"`{config.get('state_class')}`")
    if (options := config.get("options")) is not None:
        if not options:
            raise vol.Invalid("An empty options list is not allowed")
        if config.get("state_class") or config.get("unit_of_measurement"):
            raise vol.Invalid("Specifying `options` is not allowed together with the `state_class` or "
                              "`unit_of_measurement` option")
        if config.get("device_class") != "enum":
            raise vol.Invalid("The option `options` must be used together with device class `enum`")
    # sensor/__init__.py: a sensor of the config category is refused.
    if config.get("entity_category") == "config":
        raise vol.Invalid("Entity category config is not allowed for a sensor")
    return config


# --- number.py ---------------------------------------------------------------

NUMBER_SCHEMA = MQTT_RW_SCHEMA.extend(
    {
        vol.Optional("command_template"): template,
        vol.Optional("device_class"): vol.Any(DEVICE_CLASSES_SCHEMA, None),
        vol.Optional("max", default=100.0): vol.Coerce(float),
        vol.Optional("min", default=1.0): vol.Coerce(float),
        vol.Optional("mode", default="auto"): vol.In(["auto", "box", "slider"]),
        vol.Optional("name"): vol.Any(string, None),
        vol.Optional("payload_reset", default="None"): string,
        vol.Optional("step", default=1.0): vol.All(vol.Coerce(float), vol.Range(min=1e-3)),
        vol.Optional("unit_of_measurement"): vol.Any(string, None),
        vol.Optional("value_template"): template,
    }
).extend(MQTT_ENTITY_COMMON_SCHEMA.schema)


def validate_number_config(config):
    if config["min"] > config["max"]:
        raise vol.Invalid("max must be >= min")
    return config


# --- select.py ---------------------------------------------------------------

SELECT_SCHEMA = MQTT_RW_SCHEMA.extend(
    {
        vol.Optional("command_template"): template,
        vol.Optional("name"): vol.Any(string, None),
        vol.Required("options"): ensure_list,
        vol.Optional("value_template"): template,
    }
).extend(MQTT_ENTITY_COMMON_SCHEMA.schema)

# --- button.py ---------------------------------------------------------------

BUTTON_SCHEMA = MQTT_BASE_SCHEMA.extend(
    {
        vol.Optional("command_template"): template,
        vol.Required("command_topic"): valid_publish_topic,
        vol.Optional("device_class"): vol.Any(vol.In(["identify", "restart", "update"]), None),
        vol.Optional("name"): vol.Any(string, None),
        vol.Optional("payload_press", default="PRESS"): string,
        vol.Optional("retain", default=False): boolean,
    }
).extend(MQTT_ENTITY_COMMON_SCHEMA.schema)

# Each component's discovery schema, with extra keys refused (see above).
SCHEMAS = {
    "sensor": vol.All(SENSOR_SCHEMA.extend({}, extra=vol.PREVENT_EXTRA), validate_sensor_state_and_device_class_config),
    "number": vol.All(NUMBER_SCHEMA.extend({}, extra=vol.PREVENT_EXTRA), validate_number_config),
    "select": SELECT_SCHEMA.extend({}, extra=vol.PREVENT_EXTRA),
    "button": BUTTON_SCHEMA.extend({}, extra=vol.PREVENT_EXTRA),
}

# discovery.py: PREFIX/COMPONENT/[NODE_ID/]OBJECT_ID/config
TOPIC_MATCHER = re.compile(r"^(?P<prefix>.+)/(?P<component>\w+)/(?:(?P<node_id>[a-zA-Z0-9_-]+)/)?"
                           r"(?P<object_id>[a-zA-Z0-9_-]+)/config$")
# core.py
VALID_ENTITY_ID = re.compile(r"^(?!.+__)(?!_)[\da-z_]+(?<!_)\.(?!_)[\da-z_]+(?<!_)$")
UNIQUE_ID = re.compile(r"^[a-zA-Z0-9_-]+$")


def check(topic, payload, seen):
    """The faults of one discovery message: an empty list when it passes."""
    match = TOPIC_MATCHER.match(topic)
    if not match:
        return [f"{topic}: not a discovery config topic"]
    component = match.group("component")
    if component not in SCHEMAS:
        return [f"{topic}: component {component} is not one the bridge publishes"]
    try:
        raw = json.loads(payload)
    except ValueError as err:
        return [f"{topic}: not JSON: {err}"]
    if not isinstance(raw, dict):
        return [f"{topic}: not a JSON object"]
    try:
        config = SCHEMAS[component](raw)
    except vol.Invalid as err:
        return [f"{topic}: {err}"]
    faults = []
    uid = config.get("unique_id")
    if not uid or not UNIQUE_ID.match(uid):
        faults.append(f"{topic}: unique_id {uid!r} is not within [a-zA-Z0-9_-]")
    elif uid in seen:
        faults.append(f"{topic}: unique_id {uid} twice")
    seen.add(uid)
    if match.group("object_id") != uid:
        faults.append(f"{topic}: the topic's object id is not the unique_id {uid}")
    entity_id = config.get("default_entity_id")
    if entity_id is None or not VALID_ENTITY_ID.match(entity_id) or not entity_id.startswith(component + "."):
        faults.append(f"{topic}: default_entity_id {entity_id!r} is not a {component} entity id")
    device = config.get("device")
    if not device:
        faults.append(f"{topic}: no device")
    else:
        if "via_device" in device:
            faults.append(f"{topic}: via_device names a device nobody publishes")
        if not device.get("sw_version"):
            faults.append(f"{topic}: the device has no sw_version")
    unit = config.get("unit_of_measurement")
    klass = config.get("device_class")
    if klass in DEVICE_CLASS_UNITS and unit not in DEVICE_CLASS_UNITS[klass]:
        faults.append(f"{topic}: unit {unit!r} is not a unit of device class {klass}")
    if component == "sensor" and not unit and klass:
        faults.append(f"{topic}: device class {klass} without a unit")
    if component == "sensor" and config.get("state_class") != "measurement":
        faults.append(f"{topic}: a sensor without state_class measurement keeps no statistics")
    if component == "select" and not config["options"]:
        faults.append(f"{topic}: no options")
    return faults


def check_lines(lines):
    faults, seen, checked = [], set(), 0
    for line in lines:
        line = line.rstrip("\n")
        if not line:
            continue
        topic, _, payload = line.partition("\t")
        if not payload:
            continue
        checked += 1
        faults += check(topic, payload, seen)
    return checked, faults


GOOD = {
    "name": "CH1",
    "unique_id": "corvane_m_ch1",
    "default_entity_id": "sensor.corvane_m_ch1",
    "state_topic": "corvane/m/state",
    "value_template": "{{ value_json.temp[0] }}",
    "state_class": "measurement",
    "unit_of_measurement": "°C",
    "device_class": "temperature",
    "device": {"identifiers": ["corvane_m"], "name": "m", "sw_version": "corvane-bridge 1"},
}

# Messages Home Assistant refuses, or would take wrongly: each must fail.
BAD = [
    ("object_id, gone since 2026.4", "sensor", {"object_id": "corvane_m_ch1"}),
    ("no state topic", "sensor", {"state_topic": None}),
    ("wildcard command topic", "number", {"command_topic": "corvane/m/set/#"}),
    ("tab in a topic", "sensor", {"state_topic": "corvane/a\tb/state"}),
    ("unit of another class", "sensor", {"unit_of_measurement": "bar", "device_class": "voltage"}),
    ("class without unit", "sensor", {"unit_of_measurement": None}),
    ("unknown class", "sensor", {"device_class": "resistance", "unit_of_measurement": "Ω"}),
    ("config sensor", "sensor", {"entity_category": "config"}),
    ("via device", "sensor", {"device": {"identifiers": ["x"], "via_device": "b", "sw_version": "1"}}),
    ("device without identifier", "sensor", {"device": {"name": "m", "sw_version": "1"}}),
    ("entity id of another domain", "sensor", {"default_entity_id": "number.corvane_m_ch1"}),
    ("entity id with a dash", "sensor", {"default_entity_id": "sensor.corvane_boiler-1_ch1"}),
    ("step 0", "number", {"step": 0, "command_topic": "corvane/m/set/k:1"}),
    ("min above max", "number", {"min": 5, "max": 1, "command_topic": "corvane/m/set/k:1"}),
    ("no command topic", "button", {}),
    ("select without options", "select", {"command_topic": "corvane/m/set/enable:1"}),
]


def self_test():
    faults = []
    if check("homeassistant/sensor/corvane_m_ch1/config", json.dumps(GOOD), set()):
        faults.append("the good message fails")
    for what, component, change in BAD:
        message = {k: v for k, v in GOOD.items() if component == "sensor" or k not in (
            "state_class", "unit_of_measurement", "device_class", "value_template", "state_topic")}
        message["default_entity_id"] = f"{component}.corvane_m_ch1"
        for k, v in change.items():
            if v is None:
                message.pop(k, None)
            else:
                message[k] = v
        if not check(f"homeassistant/{component}/corvane_m_ch1/config", json.dumps(message), set()):
            faults.append(f"bad message passes: {what}")
    return faults


def main(argv):
    args = argv[1:]
    faults = []
    if args and args[0] == "--self-test":
        faults += self_test()
        args = args[1:]
    if args and args[0] == "--run":
        out = subprocess.run(args[1:], check=True, capture_output=True, text=True).stdout
        checked, found = check_lines(out.splitlines())
    else:
        lines = []
        for path in args or ["-"]:
            with (sys.stdin if path == "-" else open(path, encoding="utf-8")) as f:
                lines += f.readlines()
        checked, found = check_lines(lines)
    faults += found
    if checked == 0:
        faults.append("no discovery message to check")
    for f in faults:
        print(f)
    print(f"{checked} discovery messages checked, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

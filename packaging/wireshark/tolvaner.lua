-- Tolvaner frames in Wireshark: reads the captures tolvaner-cli writes (listen --capture,
-- send --capture). Each packet is one frame as it was on the wire (preamble, start mark, code
-- bytes, end mark), or bytes that came between frames. A frame is read exactly as the program's
-- receiver reads it, so the verdicts here are the ones `tolvaner-cli decode --json` prints.
--
-- Install: copy to ~/.local/lib/wireshark/plugins/ (or the system's Lua plugin folder, see
-- Help > About > Folders), or try it with: tshark -X lua_script:tolvaner.lua -r FILE

-- The link type the captures carry: LINKTYPE_USER3 (150), Wireshark's USER3 encapsulation.
-- tools/capture.h names the same one.
local LINK_ENCAPSULATION = wtap_encaps.USER3

-- The wire layout (link/wire_layout.h and link/line_code.h).
local START_MARK = 0x2B
local END_MARK = 0x4B
local CHECKSUM_SIZE = 2
local BLOCK_SIZE = 18                -- checksum, then up to 16 packet bytes
local FIXED_HEADER = 6               -- length, reserved, receiver, sender
local SHORTEST_STREAM = CHECKSUM_SIZE + FIXED_HEADER
local PIECE_SIZE = 16
local MAX_BLOCK_STREAM = 64 * 1024   -- the receiver drops a frame that would carry more

local proto = Proto("tolvaner", "Tolvaner link")

local verdicts = { "ok", "odd", "short", "unterminated", "overlong" }
local f = {
  kind = ProtoField.string("tolvaner.kind", "Packet kind"),
  preamble = ProtoField.bytes("tolvaner.preamble", "Preamble"),
  gap = ProtoField.bytes("tolvaner.between", "Bytes between frames"),
  frame = ProtoField.string("tolvaner.frame", "Frame"),
  bits = ProtoField.string("tolvaner.bits", "Code bytes (the receiver's verdict: the last one)"),
  crc = ProtoField.string("tolvaner.crc", "Block checksums"),
  bytes = ProtoField.uint32("tolvaner.bytes", "Frame length (marks and code bytes)"),
  bad_codes = ProtoField.uint32("tolvaner.bad_codes", "Invalid code bytes"),
  code = ProtoField.uint8("tolvaner.code", "Code byte", base.HEX),
  block = ProtoField.none("tolvaner.block", "Block"),
  checksum = ProtoField.uint16("tolvaner.block.checksum", "Checksum", base.HEX),
  computed = ProtoField.uint16("tolvaner.block.computed", "Computed checksum", base.HEX),
  piece = ProtoField.bytes("tolvaner.block.piece", "Piece"),
  header_length = ProtoField.uint8("tolvaner.header_length", "Header length"),
  reserved = ProtoField.uint8("tolvaner.reserved", "Reserved", base.HEX),
  receiver = ProtoField.uint16("tolvaner.receiver", "Receiver", base.HEX),
  sender = ProtoField.uint16("tolvaner.sender", "Sender", base.HEX),
  hop = ProtoField.uint16("tolvaner.retransmitter", "Retransmitter", base.HEX),
  payload = ProtoField.bytes("tolvaner.payload", "Payload"),
}
proto.fields = f

local e = {
  bad_code = ProtoExpert.new("tolvaner.bad_code.expert", "Invalid code byte",
    expert.group.MALFORMED, expert.severity.ERROR),
  bad_checksum = ProtoExpert.new("tolvaner.bad_checksum.expert", "Block checksum does not match",
    expert.group.CHECKSUM, expert.severity.ERROR),
  odd = ProtoExpert.new("tolvaner.odd.expert", "Odd frame: end mark after an odd number of code bytes",
    expert.group.MALFORMED, expert.severity.ERROR),
  unterminated = ProtoExpert.new("tolvaner.unterminated.expert",
    "Unterminated frame: no end mark (dropped by the frame time-out or at the end of the capture)",
    expert.group.MALFORMED, expert.severity.ERROR),
  short = ProtoExpert.new("tolvaner.short.expert", "Frame too short to hold a header",
    expert.group.MALFORMED, expert.severity.ERROR),
  overlong = ProtoExpert.new("tolvaner.overlong.expert", "Overlong frame: dropped by the receiver",
    expert.group.MALFORMED, expert.severity.ERROR),
  between = ProtoExpert.new("tolvaner.between.expert", "Bytes outside any frame",
    expert.group.SEQUENCE, expert.severity.NOTE),
}
proto.experts = { e.bad_code, e.bad_checksum, e.odd, e.unterminated, e.short, e.overlong, e.between }

proto.prefs.netid = Pref.string("Network identifier", "0000",
  "The network identifier, four hexadecimal digits: it seeds every block checksum")

local function is_bad_code(c)
  for pair = 0, 3 do
    local bits = bit32.band(bit32.rshift(c, 2 * pair), 3)
    if bits == 0 or bits == 3 then
      return true
    end
  end
  return false
end

-- Only the low bit of each pair is read: a nibble bit is 1 when that low bit is 0.
local function nibble_of(c)
  local n = 0
  for pair = 3, 0, -1 do
    n = n * 2 + (bit32.band(bit32.rshift(c, 2 * pair), 1) == 0 and 1 or 0)
  end
  return n
end

-- One step of the reflected CRC-16, polynomial 0xA001, no final XOR.
local function crc_update(crc, b)
  crc = bit32.bxor(crc, b)
  for _ = 1, 8 do
    local low = bit32.band(crc, 1) ~= 0
    crc = bit32.rshift(crc, 1)
    if low then
      crc = bit32.bxor(crc, 0xA001)
    end
  end
  return crc
end

local function seed()
  local id = tonumber(proto.prefs.netid, 16) or 0
  return 0xFFFF - bit32.band(id, 0xFFFF)
end

local function hex4(v)
  return string.format("%04X", v)
end

-- Reads the packet as the receiver reads the line from its idle state: returns what it found.
local function read_frame(tvb)
  local n = tvb:len()
  local start
  for i = 0, n - 1 do
    if tvb(i, 1):uint() == START_MARK then
      start = i
      break
    end
  end
  if not start then
    return nil
  end
  local r = { start = start, stream = {}, codes = {}, last_bad = false, bad_codes = 0 }
  local high
  local i = start + 1
  while i < n do
    local b = tvb(i, 1):uint()
    if b == END_MARK then
      r.ended_at = i
      r.verdict = high and "odd" or "normal"
      break
    end
    if not high and #r.stream >= MAX_BLOCK_STREAM then
      r.verdict = "overlong"
      r.ended_at = i
      break
    end
    local bad = is_bad_code(b)
    r.last_bad = bad
    if bad then
      r.bad_codes = r.bad_codes + 1
      r.codes[#r.codes + 1] = i
    end
    if high then
      r.stream[#r.stream + 1] = high * 16 + nibble_of(b)
      high = nil
    else
      high = nibble_of(b)
    end
    i = i + 1
  end
  r.verdict = r.verdict or "unterminated"
  r.bytes = #r.stream > 0 and 2 * #r.stream + 2 or 0
  return r
end

-- The packet check, step for step as the receiver makes it: a checksum is compared at the end of
-- each block and at the end of the stream.
local function check_blocks(stream, crc_seed)
  local blocks = {}
  local received, computed = 0, 0
  local good = true
  for j = 0, #stream - 1 do
    local k = j % BLOCK_SIZE
    local v = stream[j + 1]
    if k == 0 then
      received = v * 256
      blocks[#blocks + 1] = { first = j }
    elseif k == 1 then
      received = received + v
    elseif k == CHECKSUM_SIZE then
      computed = crc_seed
    end
    computed = crc_update(computed, v)
    if k == BLOCK_SIZE - 1 or j == #stream - 1 then
      local block = blocks[#blocks]
      block.last, block.received, block.computed = j, received, computed
      block.good = computed == received
      good = good and block.good
    end
  end
  return blocks, good
end

-- The code bytes of block-stream bytes `first`..`last` (counted from 0).
local function code_range(tvb, r, first, last)
  return tvb(r.start + 1 + 2 * first, 2 * (last - first + 1))
end

function proto.dissector(tvb, pinfo, root)
  pinfo.cols.protocol = "Tolvaner"
  local tree = root:add(proto, tvb())
  local r = read_frame(tvb)
  if not r then
    tree:add(f.kind, "between frames")
    tree:add(f.gap, tvb()):add_proto_expert_info(e.between)
    pinfo.cols.info = string.format("%d bytes between frames", tvb:len())
    return
  end
  tree:add(f.kind, "frame")
  if r.start > 0 then
    tree:add(f.preamble, tvb(0, r.start))
  end
  for _, at in ipairs(r.codes) do
    tree:add(f.code, tvb(at, 1)):add_proto_expert_info(e.bad_code)
  end
  tree:add(f.bad_codes, r.bad_codes)
  tree:add(f.bytes, r.bytes)

  local frame_item
  local function frame_verdict(word, expert_info)
    frame_item = tree:add(f.frame, word)
    if expert_info then
      frame_item:add_proto_expert_info(expert_info)
    end
  end
  local info
  if r.verdict == "odd" then
    frame_verdict("odd", e.odd)
    tree:add(f.bits, "bad")
    info = string.format("Odd frame, %d code bytes", tvb:len() - r.start - 2)
  elseif r.verdict == "unterminated" then
    frame_verdict("unterminated", e.unterminated)
    info = "Unterminated frame"
  elseif r.verdict == "overlong" then
    frame_verdict("overlong", e.overlong)
    info = "Overlong frame"
  elseif #r.stream < SHORTEST_STREAM then
    frame_verdict("short", e.short)
    tree:add(f.bits, r.last_bad and "bad" or "ok")
    tree:add(f.crc, "bad")
    info = string.format("Short frame, %d bytes of block stream", #r.stream)
  else
    frame_verdict("ok")
    local s = r.stream
    local blocks, crc_good = check_blocks(s, seed())
    tree:add(f.bits, r.last_bad and "bad" or "ok")
    tree:add(f.crc, crc_good and "ok" or "bad")
    for index, block in ipairs(blocks) do
      local item = tree:add(f.block, code_range(tvb, r, block.first, block.last))
      item:append_text(string.format(" %d", index))
      item:add(f.checksum, code_range(tvb, r, block.first, math.min(block.first + 1, block.last)),
        block.received)
      local computed = item:add(f.computed, code_range(tvb, r, block.first, block.last),
        block.computed)
      if not block.good then
        computed:add_proto_expert_info(e.bad_checksum)
        item:append_text(" (bad checksum)")
      end
    end

    -- The header, read from the first block as the receiver reads it.
    local header_length = s[3]
    local header = tree:add(proto, code_range(tvb, r, 2, math.min(#s - 1, 1 + header_length)),
      "Header")
    header:add(f.header_length, code_range(tvb, r, 2, 2), header_length)
    header:add(f.reserved, code_range(tvb, r, 3, 3), s[4])
    local receiver = s[5] * 256 + s[6]
    local sender = s[7] * 256 + s[8]
    header:add(f.receiver, code_range(tvb, r, 4, 5), receiver)
    header:add(f.sender, code_range(tvb, r, 6, 7), sender)
    -- The route is stored last hop first; it is shown in route order, retransmitter 1 first.
    local header_end = math.min(header_length, PIECE_SIZE, #s - CHECKSUM_SIZE)
    local hops = math.max(0, math.floor((header_end - FIXED_HEADER) / 2))
    local route = {}
    for hop = 1, hops do
      local at = CHECKSUM_SIZE + FIXED_HEADER + 2 * (hops - hop)
      local id = s[at + 1] * 256 + s[at + 2]
      header:add(f.hop, code_range(tvb, r, at, at + 1), id):append_text(string.format(" (%d)", hop))
      route[#route + 1] = hex4(id)
    end

    local payload = {}
    for j = CHECKSUM_SIZE + header_length, #s - 1 do
      if j % BLOCK_SIZE >= CHECKSUM_SIZE then
        payload[#payload + 1] = string.format("%02X", s[j + 1])
      end
    end
    -- The payload is rebuilt from the code bytes, so it gets a data source of its own.
    if #payload > 0 then
      tree:add(f.payload, ByteArray.new(table.concat(payload)):tvb("Payload")())
    else
      tree:add(f.payload, tvb(r.start, 0))
    end

    pinfo.cols.src = hex4(sender)
    pinfo.cols.dst = hex4(receiver)
    info = string.format("%s → %s%s, %d payload byte%s", hex4(sender), hex4(receiver),
      #route > 0 and (" via " .. table.concat(route, ", ")) or "", #payload,
      #payload == 1 and "" or "s")
    if not crc_good then
      info = info .. " [bad checksum]"
    end
  end
  if r.bad_codes > 0 then
    info = info .. string.format(" [%d invalid code byte%s]", r.bad_codes, r.bad_codes == 1 and "" or "s")
  end
  pinfo.cols.info = info
end

DissectorTable.get("wtap_encap"):add(LINK_ENCAPSULATION, proto)

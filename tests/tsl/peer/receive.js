// A TSL UMD 5.0 receiver for the tests, built on the independent tsl-umd-v5 package: it
// listens on 127.0.0.1 (UDP or TCP, on --port or a free port), prints {"listening":PORT}, then
// one JSON line per display message received, and stops by itself after --max-seconds.
//
// The package decodes one display message per packet and takes a TCP read as one packet, so
// this script cuts the TCP stream at its DLE STX starts (undoing the DLE stuffing), walks the
// display messages of each packet by their LENGTH fields, and hands the package each message
// with its packet's header to decode index, screen, tallies and brightness.
'use strict'
const dgram = require('dgram')
const net = require('net')
const TSL5 = require('tsl-umd-v5')

const DLE = 0xfe
const STX = 0x02
const HEADER = 6
const DMSG_HEADER = 6

const transport = process.argv[2]
let maxSeconds = 30
const i = process.argv.indexOf('--max-seconds')
if (i > 0) maxSeconds = Number(process.argv[i + 1])
const j = process.argv.indexOf('--port')
const port = j > 0 ? Number(process.argv[j + 1]) : 0

const umd = new TSL5()
let packetCount = 0

function print(obj) {
  process.stdout.write(JSON.stringify(obj) + '\n')
}

function decodePacket(buf) {
  const packet = ++packetCount
  if (buf.length < HEADER) {
    print({ error: 'short packet', packet, bytes: buf.length })
    return
  }
  const pbcOk = buf.readUInt16LE(0) === buf.length - 2
  const version = buf[2]
  const flags = buf[3]
  const header = buf.subarray(0, HEADER)
  let offset = HEADER
  const messages = []
  while (offset + DMSG_HEADER <= buf.length) {
    const length = buf.readUInt16LE(offset + 4)
    const end = offset + DMSG_HEADER + length
    if (end > buf.length) {
      print({ error: 'message runs past the packet', packet })
      return
    }
    messages.push(buf.subarray(offset, end))
    offset = end
  }
  if (offset !== buf.length) print({ error: 'bytes left after the messages', packet })
  for (const dmsg of messages) {
    const single = Buffer.concat([header, dmsg])
    single.writeUInt16LE(single.length - 2, 0)
    let decoded = null
    const take = (t) => { decoded = t }
    umd.once('message', take)
    umd.processTally(single, '127.0.0.1')
    umd.removeListener('message', take)
    const raw = dmsg.subarray(DMSG_HEADER)
    // The package reads text as ASCII; flag bit 0 says the packet's text is UTF-16LE.
    const text = flags & 1 ? raw.toString('utf16le') : decoded.display.text
    print({
      packet, messages: messages.length, pbc_ok: pbcOk, version, flags,
      screen: decoded.screen, index: decoded.index, text,
      lh: decoded.display.lh_tally, text_tally: decoded.display.text_tally,
      rh: decoded.display.rh_tally, brightness: decoded.display.brightness,
      control_data: decoded.display.control_data,
    })
  }
}

// Cuts a TCP stream into packets: DLE STX starts one, DLE DLE is one DLE, PBC says where it
// ends.
function makeDeframer() {
  let inPacket = false
  let pendingDle = false
  let bytes = []
  return (data) => {
    for (const b of data) {
      if (pendingDle) {
        pendingDle = false
        if (b === STX) {
          if (inPacket) print({ error: 'packet cut short by DLE STX', bytes: bytes.length })
          inPacket = true
          bytes = []
          continue
        }
        if (!inPacket) continue
        if (b !== DLE) {
          print({ error: 'DLE not followed by DLE or STX' })
          inPacket = false
          continue
        }
      } else if (b === DLE) {
        pendingDle = true
        continue
      } else if (!inPacket) {
        print({ error: 'byte outside a packet' })
        continue
      }
      bytes.push(b)
      if (bytes.length >= 2 && bytes.length === (bytes[0] | (bytes[1] << 8)) + 2) {
        decodePacket(Buffer.from(bytes))
        inPacket = false
        bytes = []
      }
    }
  }
}

if (transport === 'udp') {
  const socket = dgram.createSocket('udp4')
  socket.on('message', (msg) => decodePacket(msg))
  socket.bind(port, '127.0.0.1', () => print({ listening: socket.address().port }))
} else if (transport === 'tcp') {
  const server = net.createServer((conn) => {
    print({ connected: true })
    const feed = makeDeframer()
    conn.on('data', feed)
    conn.on('error', () => {})
    conn.on('close', () => print({ closed: true }))
  })
  server.listen(port, '127.0.0.1', () => print({ listening: server.address().port }))
} else {
  process.stderr.write('usage: node receive.js udp|tcp [--port N] [--max-seconds S]\n')
  process.exit(2)
}
setTimeout(() => process.exit(0), maxSeconds * 1000)

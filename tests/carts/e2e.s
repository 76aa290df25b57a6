; End-to-end cartridge: a program that runs forever, one pass of its tests per frame, driven by
; the vertical-blank NMI, so that the verify, trace and bench modes can run it for thousands of
; frames and compare the interpreter with the translated code. It is deterministic: everything
; it does follows from the frame count, the joypads and the console's own timing.
;
; What it exercises, every frame:
; - every opcode in every register-width mode (0-3) and, for mode 3, also in emulation mode:
;   five copies of one block (OPBLOCK), each run in its mode, with the direct page at $0300 on
;   even frames and $0301 on odd ones (the extra direct-page cycle), indexed accesses with and
;   without page crossings, decimal ADC/SBC, BRK, COP, WDM, block moves, WAI woken by a timer
;   IRQ with interrupts disabled, and jump tables and pushed-return tricks in every mode;
; - decimal arithmetic with known answers; the multiplier and divider against software;
; - the work-RAM port, general DMA (to work RAM, VRAM and CGRAM, fixed and decrementing, a
;   B-bus read-back, an invalid work-RAM to work-RAM transfer) and HDMA (direct and indirect);
; - REP/SEP/PLP/XCE/RTI mode changes, REP #$30 in emulation mode included;
; - branches inside a chunk, out of it and across a 1 KiB slot boundary, and BRL to a far chunk;
; - MVN and MVP interrupted by horizontal timer IRQs, in modes 0-3 by frame, and timer IRQs
;   taken in emulation mode;
; - a loop that runs into the start of vertical blank, so that the NMI interrupts it, in modes
;   1, 3, 2 and emulation mode in turn (even frames), and WAI (odd frames);
; - code copied to work RAM that calls back into ROM and patches itself;
; - control flow that depends on the joypads (the bot drives them);
; - the audio ports, talking to a small echo program uploaded through the boot protocol.
;
; The inventory (e2e.inv) lists the entries that no static transfer reaches; every one of them
; is marked in the source with SEED (or DEAD for code that is translated but never runs), and
; the deliberate gaps with GAP. The macros also write each mark into a table at $81:f000
; (kind, mode, address, name) so that a unit test can check e2e.inv against the built image.
;
; Result block (RESULT = $7e:1000), offsets after RES_STATUS ($600D once a frame's tests have
; all run):
;   +$02 u32 frames of tests completed       +$06 u16 failed self-checks (total)
;   +$08 u16 checksum of this frame's logs   +$0a u16 running checksum over all frames
;   +$0c u16 IRQs taken                      +$0e u16 BRKs taken     +$10 u16 COPs taken
;   +$12 u16 sum of BRK/COP signature bytes  +$14 u16 audio echo polls this frame
;   +$16 u16 joypad 1 as the tests saw it    +$18 u16 result of the work-RAM code
;   +$1a u16 IRQs during this frame's block move
;   +$1c u16 number of the first failed self-check (0: none)
;   +$1e u16 joypad-driven state             +$20 u16 spin loop passes before vertical blank
;   +$22 u16 jump-test markers

.p816
.smart -

.include "vexa.inc"

.import __RAMCODE_LOAD__, __RAMCODE_RUN__, __RAMCODE_SIZE__

; ------------------------------------------------------------------------------ memory map
ABSDATA   = $0500         ; bank-0 data of the opcode blocks ($0500-$06ff)
ABSLONG   = $7E0540       ; the same data reached with long addressing
BLKDP     = $0300         ; direct page of the opcode blocks ($0300 or $0301)
LOGTOP0   = $18FF         ; stack (the "log") of the mode-0 block; $19ff, $1aff, $1bff: 1-3
EMULOG    = $01FF         ; stack of the emulation-mode block
MAINSP    = $1FFF
JMPVEC    = $02A0         ; RAM pointer for JMP (abs)
JMLVEC    = $02A4         ; RAM pointer for JML [abs] (3 bytes)
JMPVEC2   = $02A8         ; RAM vector of the mode-0 jump test
OAMBUF    = $7FF000       ; OAM image, copied by DMA in every NMI
HDMACOL   = $7E1200       ; HDMA table of channel 6 (fixed colour)
HDMASCR   = $7E1300       ; data of the indirect HDMA table of channel 7 (BG1 scroll)
MVSRC     = $7F2000       ; block-move test areas
MVDST     = $7F6000
WPORTBUF  = $7F9000       ; work-RAM port test
DMABUF    = $7FA000       ; DMA to work RAM
READBACK  = $0700         ; B-bus read-backs
BANK81    = $810000

R_FRAMES  = RESULT + $02
R_FAILS   = RESULT + $06
R_LOGSUM  = RESULT + $08
R_RUNSUM  = RESULT + $0A
R_IRQS    = RESULT + $0C
R_BRKS    = RESULT + $0E
R_COPS    = RESULT + $10
R_SIGSUM  = RESULT + $12
R_SPCPOLL = RESULT + $14
R_PAD     = RESULT + $16
R_RAMCODE = RESULT + $18
R_MVIRQ   = RESULT + $1A
R_FIRST   = RESULT + $1C
R_PADST   = RESULT + $1E
R_SPIN    = RESULT + $20
R_JUMPS   = RESULT + $22

; ------------------------------------------------------------------------------ inventory marks
; Each mark writes: 3-byte address, kind (0 seed, 1 dead, 2 gap, 3 block start, 4 block end),
; mode, name length, name.
.macro MARK kind, mode, name, bank0
  .local here
here:
  .pushseg
  .segment "SEEDS"
  .ifblank bank0
    .faraddr here
  .else
    .faraddr here & $FFFF
  .endif
  .byte kind, mode, .strlen(name), name
  .popseg
.endmacro
.macro SEED mode, name
  MARK 0, mode, name
.endmacro
.macro SEED0 mode, name           ; code that runs from bank $00 (the vectors' bank)
  MARK 0, mode, name, 1
.endmacro
.macro DEAD mode, name
  MARK 1, mode, name
.endmacro
.macro GAP mode, name
  MARK 2, mode, name
.endmacro

; ------------------------------------------------------------------------------ direct page
.segment "ZEROPAGE"
frame:    .res 4          ; NMIs taken
nmiflag:  .res 2
pad1:     .res 2
pad1old:  .res 2
pad1new:  .res 2
pad2:     .res 2
t0:       .res 2
t1:       .res 2
t2:       .res 2
t3:       .res 2
ck:       .res 2
irqc:     .res 2
brkc:     .res 2
copc:     .res 2
sigsum:   .res 2
savesp:   .res 2
blkdp:    .res 2
lfsr:     .res 2
padstate: .res 2
jsum:     .res 2
hptr:     .res 4          ; BRK/COP handler's pointer to the signature byte
fails:    .res 2
first:    .res 2
ntmp:     .res 2          ; NMI handler scratch
; $e0-$ff stay unused: the 8-bit TXS test points the stack there for two instructions.

; ------------------------------------------------------------------------------ helpers
; A 16-bit constant into memory, in the accumulator width of the code around it.
.macro STW am, adr, val
  .if am = 8
    lda #<(val)
    sta a:adr
    lda #>(val)
    sta a:adr + 1
  .else
    lda #val
    sta a:adr
  .endif
.endmacro

; $4200 with the given low byte (a word store also writes $4201 = $ff: no counter latch).
.macro IRQCTL am, val
  .if am = 8
    lda #val
  .else
    lda #$FF00 | val
  .endif
  sta a:NMI_ENABLE
.endmacro

; One accumulator operation in its fifteen addressing modes. cross selects indexed bases
; whose indexed address lies in the next page.
.macro GA op, imm, cross
  pea ABSDATA + $40             ; pointer for (1,s),y
  .if imm
    op #$33
  .endif
  op z:$04
  op z:$05,x
  op ($40)
  op ($40,x)
  .if cross
    op ($44),y
    op a:ABSDATA + $FE,x
    op a:ABSDATA + $FE,y
  .else
    op ($40),y
    op a:ABSDATA + $10,x
    op a:ABSDATA + $10,y
  .endif
  op [$50]
  op [$50],y
  op a:ABSDATA + $18
  op f:ABSLONG
  op f:ABSLONG,x
  op (1,s),y
  op 1,s
  php
.endmacro

; ------------------------------------------------------------------------------ opcode block
; All 256 opcodes in one register-width mode. Entered with D = the block direct page, DB = $80,
; S = the block's log, X = 2 and Y = 3 after the first instructions. am/im: accumulator and
; index width (8 or 16); emu: 1 in emulation mode; mode: the mode digit; pfx: name prefix.
.macro OPBLOCK am, im, emu, mode, pfx
  .local sub_jsr, sub_jsl, sub_jx, t_jmpx, t_jmpi, t_jmli, t_rts, t_per, t_rtl, t_rti
  .local a_brk, a_cop, a_plp, a_xce, a_wai, a_stp, a_rep, j1, j2, j3, b_end, jtab, jstab
  .local br1, br2, br3, br4, br5, br6, br7, br8, br9, br10, br11, br12
  .if am = 8
    .a8
  .else
    .a16
  .endif
  .if im = 8
    .i8
  .else
    .i16
  .endif
  MARK 3, mode, .concat("e2e_", pfx, "_block")

  ; registers, immediates
  ldx #$02
  ldy #$03
  lda #$5A
  php

  ; the accumulator group: ORA AND EOR ADC SBC CMP LDA STA, fifteen modes each
  GA ora, 1, 0
  GA and, 1, 1
  GA eor, 1, 0
  GA adc, 1, 1
  GA sbc, 1, 0
  GA cmp, 1, 1
  GA lda, 1, 0
  GA sta, 0, 1
  bit #$81
  php

  ; shifts, increments and decrements on A and memory
  asl a
  asl z:$08
  asl a:ABSDATA + $08
  asl z:$08,x
  asl a:ABSDATA + $FE,x
  rol a
  rol z:$09
  rol a:ABSDATA + $09
  rol z:$09,x
  rol a:ABSDATA + $09,x
  php
  lsr a
  lsr z:$0A
  lsr a:ABSDATA + $0A
  lsr z:$0A,x
  lsr a:ABSDATA + $0A,x
  ror a
  ror z:$0B
  ror a:ABSDATA + $0B
  ror z:$0B,x
  ror a:ABSDATA + $FE,x
  php
  dec a
  dec z:$0C
  dec a:ABSDATA + $0C
  dec z:$0C,x
  dec a:ABSDATA + $0C,x
  inc a
  inc z:$0D
  inc a:ABSDATA + $0D
  inc z:$0D,x
  inc a:ABSDATA + $FE,x
  php

  ; bit tests and sets, BIT, STZ
  tsb z:$0E
  tsb a:ABSDATA + $0E
  trb z:$0F
  trb a:ABSDATA + $0F
  bit z:$10
  bit a:ABSDATA + $10
  bit z:$10,x
  bit a:ABSDATA + $10,x
  php
  stz z:$12
  stz z:$12,x
  stz a:ABSDATA + $12
  stz a:ABSDATA + $FE,x

  ; index loads, stores and compares
  sty z:$14
  sty a:ABSDATA + $14
  sty z:$14,x
  stx z:$16
  stx a:ABSDATA + $16
  stx z:$16,y
  ldy #$04
  ldy z:$18
  ldy a:ABSDATA + $18
  ldy z:$18,x
  ldy a:ABSDATA + $18,x
  php
  ldy #$03
  ldx #$05
  ldx z:$1A
  ldx a:ABSDATA + $1A
  ldx z:$1A,y
  ldx a:ABSDATA + $1A,y
  php
  ldx #$02
  cpy #$03
  cpy z:$1C
  cpy a:ABSDATA + $1C
  php
  cpx #$02
  cpx z:$1D
  cpx a:ABSDATA + $1D
  php

  ; register transfers (then X and Y back to 2 and 3)
  lda z:$1E
  tax
  tay
  txa
  tya
  txy
  tyx
  inx
  iny
  dex
  dey
  php
  ldx #$02
  ldy #$03
  xba
  xba
  tdc
  tcd
  .if im = 8
    ; TXS with 8-bit X points the stack at $00ff: the NMI is off for these instructions.
    IRQCTL am, $01
    tsc
    ldx #$FF
    txs
    tsx
    tcs
    IRQCTL am, $81
    ldx #$02
  .else
    tsx
    txs
    ldx #$02
    tsc
    tcs
  .endif

  ; flags, REP/SEP/PLP/XCE that keep the mode
  clc
  sec
  clv
  nop
  wdm $00
  cli
  sei
  sep #$C3
  php
  rep #$C3
  php
  plp
a_plp:
  SEED mode, .concat("e2e_", pfx, "_after_plp")
  .if emu
    sec                           ; stays in emulation mode
  .else
    clc                           ; stays in native mode
  .endif
  xce
a_xce:
  SEED mode, .concat("e2e_", pfx, "_after_xce")
  .if emu
    rep #$30                      ; no effect in emulation mode: the mode stays 3
a_rep:
    SEED mode, .concat("e2e_", pfx, "_after_rep30")
    sep #$30
  .endif

  ; decimal mode
  sed
  clc
  lda #$19
  adc #$28
  php
  sec
  sbc #$09
  php
  adc z:$02
  sbc a:ABSDATA + $02
  php
  cld

  ; branches, taken and not taken according to the data
  lda z:$00
  bpl br1
  php
br1:
  bmi br2
  php
br2:
  bne br3
  php
br3:
  beq br4
  php
br4:
  bcc br5
  php
br5:
  bcs br6
  php
br6:
  bit z:$01
  bvc br7
  php
br7:
  bvs br8
  php
br8:
  clv
  bvc br9
  php
br9:
  bra br10
a_stp:
  DEAD mode, .concat("e2e_", pfx, "_stp")
  stp                             ; never runs: BRA always branches over it
br10:
  brl br11
br11:

  ; stack pushes and pulls (PEA, PEI and PER stay on the log)
  pha
  pla
  phx
  plx
  phy
  ply
  phb
  plb
  phd
  pld
  phk
  plb
  pea $1234
  pei ($40)
  per br11
  php

  ; block moves inside bank $7f ($7f:0010-$7f:00af), with the data bank kept
  phb
  .if am = 8
    lda #$00
    xba
    lda #$07
  .else
    lda #$0007
  .endif
  ldx #$10
  ldy #$80
  mvn #$7F, #$7F
  .if am = 8
    lda #$00
    xba
    lda #$05
  .else
    lda #$0005
  .endif
  ldx #$2F
  ldy #$AF
  mvp #$7F, #$7F
  plb
  php
  ldx #$02
  ldy #$03

  ; BRK and COP: the handlers count them and add up their signature bytes
  brk $B0 + mode + emu * 4
a_brk:
  SEED mode, .concat("e2e_", pfx, "_after_brk")
  cop $C0 + mode + emu * 4
a_cop:
  SEED mode, .concat("e2e_", pfx, "_after_cop")

  ; WAI with interrupts disabled: the horizontal timer IRQ wakes it without being taken
  sei
  IRQCTL am, $91
  wai
a_wai:
  SEED mode, .concat("e2e_", pfx, "_after_wai")
  lda a:IRQ_FLAG
  IRQCTL am, $81

  ; calls, jumps and returns
  jsr sub_jsr
  jsl sub_jsl
  ldx #$00
  jsr (.loword(jstab),x)
  ldx #$02
  jmp j1
j1:
  jml j2
j2:
  jmp (.loword(jtab),x)
t_jmpx:
  SEED mode, .concat("e2e_", pfx, "_jmp_x")
  STW am, JMPVEC, .loword(t_jmpi)
  jmp (JMPVEC)
t_jmpi:
  SEED mode, .concat("e2e_", pfx, "_jmp_ind")
  STW am, JMLVEC, .loword(t_jmli)
  STW am, JMLVEC + 2, ^t_jmli
  jml [JMLVEC]
t_jmli:
  SEED mode, .concat("e2e_", pfx, "_jml_ind")
  pea .loword(t_rts - 1)
  rts
t_rts:
  SEED mode, .concat("e2e_", pfx, "_pushed_rts")
  per t_per - 1
  rts
t_per:
  SEED mode, .concat("e2e_", pfx, "_per_rts")
  phk
  pea .loword(t_rtl - 1)
  rtl
t_rtl:
  SEED mode, .concat("e2e_", pfx, "_pushed_rtl")
  phk
  pea .loword(t_rti)
  php
  rti
t_rti:
  SEED mode, .concat("e2e_", pfx, "_pushed_rti")
  php
  jmp b_end

sub_jsr:
  inx
  dex
  rts
sub_jsl:
  iny
  dey
  rtl
sub_jx:
  SEED mode, .concat("e2e_", pfx, "_jsr_x")
  nop
  rts
b_end:
  MARK 4, mode, .concat("e2e_", pfx, "_block_end")

  .pushseg
  .segment "TABLES80"
jtab:   .word .loword(t_jmpx), .loword(t_jmpx)
jstab:  .word .loword(sub_jx), .loword(sub_jx)
  .popseg
.endmacro

; ------------------------------------------------------------------------------ interrupts
; Every handler is entered in whatever mode the interrupted code had, emulation mode included
; (this console takes interrupts, BRK and COP through the native vectors in both states). The
; prologue leaves emulation mode, keeping the old emulation flag in the carry of the P it saves;
; the epilogue restores P and, through XCE, the emulation flag before RTI.
.macro INT_PROLOGUE name
  clc
  xce
  SEED 0, .concat(name, "_native")
  SEED 1, .concat(name, "_native")
  SEED 2, .concat(name, "_native")
  SEED 3, .concat(name, "_native")
  php
  rep #$30
  .a16
  .i16
  pha
  phx
  phy
  phd
  phb
  lda #$0000
  tcd
  phk
  plb
.endmacro
.macro INT_EPILOGUE name
  plb
  pld
  ply
  plx
  pla
  plp
  SEED 0, .concat(name, "_xce")
  SEED 1, .concat(name, "_xce")
  SEED 2, .concat(name, "_xce")
  SEED 3, .concat(name, "_xce")
  xce
  SEED 0, .concat(name, "_rti")
  SEED 1, .concat(name, "_rti")
  SEED 2, .concat(name, "_rti")
  SEED 3, .concat(name, "_rti")
  rti
.endmacro
.macro HANDLER_ENTRY name
  SEED 0, name
  SEED 1, name
  SEED 2, name
  SEED 3, name
.endmacro

.segment "CODE"

nmi_handler:
  HANDLER_ENTRY "e2e_nmi"
  INT_PROLOGUE "e2e_nmi"
  sep #$20
  .a8
  lda a:NMI_FLAG
  stz a:PPU_OAMADDL
  stz a:PPU_OAMADDH
  rep #$20
  .a16
  lda #$0400                    ; channel 2: mode 0 to $2104 (OAM data)
  sta a:DMA_CTRL + $20
  lda #.loword(OAMBUF)
  sta a:DMA_AADR_L + $20
  lda #544
  sta a:DMA_SIZE_L + $20
  sep #$20
  .a8
  lda #^OAMBUF
  sta a:DMA_ABANK + $20
  lda #$04
  sta a:DMA_ENABLE
  lda #$C0                      ; HDMA on channels 6 and 7
  sta a:HDMA_ENABLE
  lda #$0F
  sta a:PPU_DISPLAY
nmi_joy:
  lda a:HV_STATUS               ; wait for the end of the automatic joypad read
  lsr a
  bcs nmi_joy
  rep #$20
  .a16
  lda z:pad1
  sta z:pad1old
  lda a:JOY1_L
  sta z:pad1
  eor z:pad1old
  and z:pad1
  sta z:pad1new
  lda a:JOY2_L
  sta z:pad2
  inc z:frame
  bne nmi_count
  inc z:frame + 2
nmi_count:
  lda #1
  sta z:nmiflag
  INT_EPILOGUE "e2e_nmi"

irq_handler:
  HANDLER_ENTRY "e2e_irq"
  INT_PROLOGUE "e2e_irq"
  sep #$20
  .a8
  lda a:IRQ_FLAG                ; acknowledge the timer interrupt
  rep #$20
  .a16
  inc z:irqc
  INT_EPILOGUE "e2e_irq"

; BRK and COP: the interrupt frame lies above the ten bytes of the prologue: P at 11,s, the
; return address at 12,s (it points after the signature byte) and the bank at 14,s.
.macro SIGNATURE counter
  inc z:counter
  lda 12,s
  dec a
  sta z:hptr
  lda 14,s
  and #$00FF
  sta z:hptr + 2
  lda [hptr]
  and #$00FF
  clc
  adc z:sigsum
  sta z:sigsum
.endmacro

brk_handler:
  HANDLER_ENTRY "e2e_brk"
  INT_PROLOGUE "e2e_brk"
  SIGNATURE brkc
  INT_EPILOGUE "e2e_brk"

cop_handler:
  HANDLER_ENTRY "e2e_cop"
  INT_PROLOGUE "e2e_cop"
  SIGNATURE copc
  INT_EPILOGUE "e2e_cop"

; ------------------------------------------------------------------------------ start
.a16
.i16
init:
  ldx #MAINSP
  txs
  lda #$0000
  tcd
  phk
  plb
  sep #$20
  .a8
  lda #$8F
  sta a:PPU_DISPLAY             ; forced blank
  stz a:NMI_ENABLE
  lda #$01
  sta a:ROM_SPEED               ; fast ROM in banks $80-$ff
  rep #$20
  .a16
  ; work RAM below the stack to zero (a console reset that keeps RAM starts the same way)
  phb
  stz a:$0000
  ldx #$0000
  ldy #$0001
  lda #$1EFE
  mvn #$7E, #$7E
  plb
  jsr ppu_init
  jsr data_init
  jsr spc_upload
  jsr ramcode_copy
  sep #$20
  .a8
  lda #$80
  sta a:HTIME_L                 ; horizontal timer at dot 128
  stz a:HTIME_H
  lda a:NMI_FLAG
  lda #$81
  sta a:NMI_ENABLE              ; NMI and automatic joypad read
  rep #$20
  .a16
  jmp main_loop

main_loop:
  lda z:nmiflag
  bne main_frame
  wai
main_wake:
  SEED 0, "e2e_main_wake"
  bra main_loop
main_frame:
  stz z:nmiflag
  jsr frame_work
  bra main_loop

frame_work:
  jsr run_blocks
  jsr test_decimal
  jsr test_muldiv
  jsr test_wram_port
  jsr test_dma
  jsr test_jumps
  jsr test_modes
  jsr .loword(test_branches)     ; an absolute label of the .org section
  jsr test_block_move_irq
  jsr test_ramcode
  jsr test_pad
  jsr test_audio
  jsr update_video
  jsr checksum
  lda z:fails
  sta f:R_FAILS
  lda z:first
  sta f:R_FIRST
  lda z:irqc
  sta f:R_IRQS
  lda z:brkc
  sta f:R_BRKS
  lda z:copc
  sta f:R_COPS
  lda z:sigsum
  sta f:R_SIGSUM
  lda z:padstate
  sta f:R_PADST
  lda z:jsum
  sta f:R_JUMPS
  lda f:R_FRAMES
  inc a
  sta f:R_FRAMES
  bne fw_status
  lda f:R_FRAMES + 2
  inc a
  sta f:R_FRAMES + 2
fw_status:
  lda #RESULT_DONE
  sta f:RES_STATUS
  ; even frames: spin until vertical blank begins, so that the NMI interrupts the loop, in
  ; mode 1, mode 3, mode 2 and emulation mode in turn; odd frames: return at once and wait in
  ; the main loop's WAI (mode 0)
  lda z:frame
  lsr a
  bcs fw_done
  and #$0003
  asl a
  tax
  ldy #$0000
  jmp (.loword(spin_tab),x)
fw_spin_end:
  SEED 0, "e2e_spin_end"
  tya
  sta f:R_SPIN
fw_done:
  rts

spin_m1:
  SEED 0, "e2e_spin_m1"
  sep #$20
  .a8
spin1:
  iny
  lda a:HV_STATUS
  bpl spin1
  rep #$20
  .a16
  jmp fw_spin_end
spin_m3:
  SEED 0, "e2e_spin_m3"
  sep #$30
  .a8
  .i8
spin3:
  iny
  lda a:HV_STATUS
  bpl spin3
  rep #$30
  .a16
  .i16
  jmp fw_spin_end
spin_m2:
  SEED 0, "e2e_spin_m2"
  sep #$10
  .i8
spin2:
  iny
  lda a:HV_STATUS
  and #$0080
  beq spin2
  rep #$10
  .i16
  jmp fw_spin_end
spin_emu:
  SEED 0, "e2e_spin_emu"
  tsc
  sta z:savesp
  lda #$01F0
  tcs
  sep #$30
  .a8
  .i8
  sec
  xce
  SEED 3, "e2e_spin_emu_loop"
spin_e:
  iny
  lda a:HV_STATUS
  bpl spin_e
  clc
  xce
  SEED 3, "e2e_spin_emu_native"
  rep #$30
  .a16
  .i16
  lda z:savesp
  tcs
  jmp fw_spin_end

; A failed self-check: A = its number.
note_fail:
  phx
  inc z:fails
  ldx z:first
  bne nf_done
  sta z:first
nf_done:
  plx
  rts

; ------------------------------------------------------------------------------ opcode blocks
run_blocks:
  lda z:frame
  and #$0001
  ora #BLKDP
  sta z:blkdp
  jsr blk_m0
  jsr blk_m1
  jsr blk_m2
  jsr blk_m3
  jsr blk_emu
  rts

; Pointers of the block direct page and a frame-dependent data word (D = 0 here).
blk_prep:
  ldx z:blkdp
  lda #ABSDATA + $10
  sta a:$40,x
  lda #ABSDATA + $20
  sta a:$42,x
  lda #ABSDATA + $FE
  sta a:$44,x
  lda #.loword(ABSLONG - $10)
  sta a:$50,x
  lda #^ABSLONG
  sta a:$52,x
  lda z:frame
  sta a:$00,x
  eor #$A55A
  sta a:$1E,x
  rts

.macro NATIVE_BLOCK top, repmask, am, im, mode, pfx
  jsr blk_prep
  tsc
  sta z:savesp
  lda #top
  tcs
  lda z:blkdp
  tcd
  .if repmask <> 0
    sep #repmask
  .endif
  OPBLOCK am, im, 0, mode, pfx
  rep #$30
  .a16
  .i16
  lda #$0000
  tcd
  lda z:savesp
  tcs
  rts
.endmacro

blk_m0:
  NATIVE_BLOCK LOGTOP0, 0, 16, 16, 0, "m0"
blk_m1:
  NATIVE_BLOCK LOGTOP0 + $100, $20, 8, 16, 1, "m1"
blk_m2:
  NATIVE_BLOCK LOGTOP0 + $200, $10, 16, 8, 2, "m2"
blk_m3:
  NATIVE_BLOCK LOGTOP0 + $300, $30, 8, 8, 3, "m3"

blk_emu:
  jsr blk_prep
  tsc
  sta z:savesp
  lda #EMULOG
  tcs
  lda z:blkdp
  tcd
  sep #$30
  .a8
  .i8
  sec
  xce                           ; emulation mode
  SEED 3, "e2e_emu_entry"
  OPBLOCK 8, 8, 1, 3, "emu"
  clc
  xce                           ; native again, still 8-bit
  SEED 3, "e2e_emu_exit"
  rep #$30
  .a16
  .i16
  lda #$0000
  tcd
  lda z:savesp
  tcs
  rts

; ------------------------------------------------------------------------------ decimal mode
.macro DEC16 op, va, vb, want, carry, id
  .local ok, ok2
  lda #va
  .if op = 0
    clc
    adc #vb
  .else
    sec
    sbc #vb
  .endif
  sta z:t0
  stz z:t1
  rol z:t1                      ; the carry into bit 0
  lda z:t0
  cmp #want
  beq ok
  lda #id
  jsr note_fail
ok:
  lda z:t1
  cmp #carry
  beq ok2
  lda #id + 1
  jsr note_fail
ok2:
.endmacro

test_decimal:
  sed
  DEC16 0, $0999, $0001, $1000, 0, 10
  DEC16 0, $9999, $0001, $0000, 1, 12
  DEC16 1, $1000, $0001, $0999, 1, 14
  DEC16 1, $0000, $0001, $9999, 0, 16
  DEC16 0, $2845, $1938, $4783, 0, 18
  cld
  ; 8-bit: $99 + $01 = $00 with carry, $50 - $25 = $25
  sep #$20
  .a8
  sed
  clc
  lda #$99
  adc #$01
  php
  sec
  sbc #$75                      ; $00 - $75 = $25 with borrow
  cld
  sta z:t0
  pla
  sta z:t1
  rep #$20
  .a16
  lda z:t0
  and #$00FF
  cmp #$0025
  beq td_ok1
  lda #20
  jsr note_fail
td_ok1:
  lda z:t1
  and #$0001
  bne td_ok2
  lda #21
  jsr note_fail
td_ok2:
  ; values that are not decimal, logged only
  sed
  lda z:frame
  clc
  adc #$0F9A
  sta a:ABSDATA + $100
  sbc #$1A0F
  sta a:ABSDATA + $102
  cld
  rts

; ------------------------------------------------------------------------------ multiply, divide
lfsr_next:
  lda z:lfsr
  bne ln_go
  lda #$ACE1
ln_go:
  lsr a
  bcc ln_done
  eor #$B400
ln_done:
  sta z:lfsr
  rts

test_muldiv:
  ldy #4
tm_loop:
  jsr lfsr_next
  ; hardware: low byte times high byte
  sep #$20
  .a8
  sta a:MUL_A
  xba
  sta a:MUL_B
  xba
  rep #$20
  .a16
  ldx a:MUL_RESULT_L
  stx z:t0
  ; software: shift and add
  and #$00FF
  sta z:t1
  lda z:lfsr
  xba
  and #$00FF
  sta z:t2
  lda #$0000
  ldx #8
tm_mul:
  lsr z:t2
  bcc tm_noadd
  clc
  adc z:t1
tm_noadd:
  asl z:t1
  dex
  bne tm_mul
  cmp z:t0
  beq tm_mul_ok
  lda #30
  jsr note_fail
tm_mul_ok:
  ; division of the frame count by the low byte of the next number (0 every eighth frame)
  jsr lfsr_next
  and #$00FF
  sta z:t1
  lda z:frame
  and #$0007
  bne tm_div
  stz z:t1
tm_div:
  lda z:lfsr
  eor z:frame
  sta z:t2                      ; dividend
  sta a:DIV_AL
  sep #$20
  .a8
  lda z:t1
  sta a:DIV_B
  rep #$20
  .a16
  lda a:DIV_RESULT_L
  sta z:t0                      ; quotient
  lda z:t1
  bne tm_div_check
  ; divisor 0: quotient $ffff, remainder the dividend
  lda z:t0
  cmp #$FFFF
  bne tm_div_bad
  lda a:MUL_RESULT_L
  cmp z:t2
  bne tm_div_bad
  bra tm_div_ok
tm_div_check:
  ; remainder below the divisor, quotient * divisor + remainder = dividend
  lda a:MUL_RESULT_L
  cmp z:t1
  bcs tm_div_bad
  sta z:t3
  lda #$0000
  ldx #16
tm_q:
  asl a
  asl z:t0
  bcc tm_q_noadd
  clc
  adc z:t1
tm_q_noadd:
  dex
  bne tm_q
  clc
  adc z:t3
  cmp z:t2
  beq tm_div_ok
tm_div_bad:
  lda #31
  jsr note_fail
tm_div_ok:
  dey
  beq tm_end
  jmp tm_loop
tm_end:
  rts

; ------------------------------------------------------------------------------ work-RAM port
test_wram_port:
  lda z:frame
  and #$003F
  sta z:t0                      ; offset into WPORTBUF
  sep #$20
  .a8
  sta a:WRAM_ADDL
  lda #>(.loword(WPORTBUF))
  sta a:WRAM_ADDM
  lda #^WPORTBUF & 1
  sta a:WRAM_ADDH
  ldx #$0000
twp_write:
  txa
  eor z:frame
  sta a:WRAM_DATA
  inx
  cpx #16
  bne twp_write
  ; read back with long addressing
  ldx z:t0
  ldy #$0000
twp_long:
  tya
  eor z:frame
  cmp f:WPORTBUF,x
  beq twp_long_ok
  rep #$20
  .a16
  lda #40
  jsr note_fail
  sep #$20
  .a8
twp_long_ok:
  inx
  iny
  cpy #16
  bne twp_long
  ; read back through the port
  lda z:t0
  sta a:WRAM_ADDL
  lda #>(.loword(WPORTBUF))
  sta a:WRAM_ADDM
  ldx #$0000
twp_read:
  txa
  eor z:frame
  cmp a:WRAM_DATA
  beq twp_read_ok
  rep #$20
  .a16
  lda #41
  jsr note_fail
  sep #$20
  .a8
twp_read_ok:
  inx
  cpx #16
  bne twp_read
  rep #$20
  .a16
  rts

; ------------------------------------------------------------------------------ DMA
; Channel 1: mode and B-bus register (word), source (word), bank, count (word), then start.
.macro DMA1 ctrl, src, bank, count
  lda #ctrl
  sta a:DMA_CTRL + $10
  lda #src
  sta a:DMA_AADR_L + $10
  lda #count
  sta a:DMA_SIZE_L + $10
  sep #$20
  .a8
  lda #bank
  sta a:DMA_ABANK + $10
  lda #$02
  sta a:DMA_ENABLE
  rep #$20
  .a16
.endmacro

.macro WPORT adr
  sep #$20
  .a8
  lda #<(.loword(adr))
  sta a:WRAM_ADDL
  lda #>(.loword(adr))
  sta a:WRAM_ADDM
  lda #^adr & 1
  sta a:WRAM_ADDH
  rep #$20
  .a16
.endmacro

test_dma:
  ; ROM to work RAM through the port: 64 bytes
  WPORT DMABUF
  DMA1 $8000, .loword(pattern), ^pattern, 64
  ldx #62
tdm_copy:
  lda f:DMABUF,x
  cmp f:pattern,x
  beq tdm_copy_ok
  lda #50
  jsr note_fail
tdm_copy_ok:
  dex
  dex
  bpl tdm_copy
  ; fixed source: 32 copies of one byte
  WPORT DMABUF + $100
  lda z:frame
  and #$0007
  clc
  adc #.loword(pattern)
  sta z:t0
  lda #$8008
  sta a:DMA_CTRL + $10
  lda z:t0
  sta a:DMA_AADR_L + $10
  lda #32
  sta a:DMA_SIZE_L + $10
  sep #$20
  .a8
  lda #^pattern
  sta a:DMA_ABANK + $10
  lda #$02
  sta a:DMA_ENABLE
  ldx z:t0
  lda f:BANK81,x
  ldx #31
tdm_fill:
  cmp f:DMABUF + $100,x
  beq tdm_fill_ok
  rep #$20
  .a16
  lda #51
  jsr note_fail
  sep #$20
  .a8
  bra tdm_fill_done
tdm_fill_ok:
  dex
  bpl tdm_fill
tdm_fill_done:
  rep #$20
  .a16
  ; decrementing source: the pattern backwards
  WPORT DMABUF + $200
  DMA1 $8010, .loword(pattern + 63), ^pattern, 64
  lda #.loword(DMABUF + $200)
  sta z:t2
  lda #^DMABUF
  sta z:t3
  sep #$20
  .a8
  ldx #63
  ldy #$0000
tdm_rev:
  lda f:pattern,x
  cmp [t2],y
  beq tdm_rev_ok
  rep #$20
  .a16
  lda #52
  jsr note_fail
  sep #$20
  .a8
tdm_rev_ok:
  iny
  dex
  bpl tdm_rev
  rep #$20
  .a16
  ; work RAM to the work-RAM port is no transfer: the target keeps its bytes
  lda #$EEEE
  ldx #14
tdm_pre:
  sta f:DMABUF + $300,x
  dex
  dex
  bpl tdm_pre
  WPORT DMABUF + $300
  DMA1 $8000, ABSDATA, $7E, 16
  ldx #14
tdm_inv:
  lda f:DMABUF + $300,x
  cmp #$EEEE
  beq tdm_inv_ok
  lda #53
  jsr note_fail
tdm_inv_ok:
  dex
  dex
  bpl tdm_inv
  ; VRAM: 64 bytes to a frame-dependent address, then read back through $2139/$213a
  sep #$20
  .a8
  lda #$80
  sta a:PPU_VMAIN
  rep #$20
  .a16
  lda z:frame
  and #$001F
  asl a
  asl a
  asl a
  asl a
  asl a
  ora #$6000
  sta z:t0
  sta a:PPU_VMADDL
  DMA1 $1801, .loword(pattern), ^pattern, 64
  lda z:t0
  sta a:PPU_VMADDL
  DMA1 $3981, READBACK, $00, 64
  ; CGRAM: 32 bytes from colour 128, read back through $213b
  sep #$20
  .a8
  lda #$80
  sta a:PPU_CGADD
  rep #$20
  .a16
  DMA1 $2200, .loword(pattern + 16), ^pattern, 32
  sep #$20
  .a8
  lda #$80
  sta a:PPU_CGADD
  rep #$20
  .a16
  DMA1 $3B80, READBACK + $40, $00, 32
  rts

; ------------------------------------------------------------------------------ jumps
test_jumps:
  ; a jump table indexed by the frame; its fourth target is a gap in the inventory
  lda z:frame
  and #$0003
  asl a
  tax
  jmp (.loword(jt_tab),x)
jt0:
  SEED 0, "e2e_jt0"
  lda #$0001
  bra jt_done
jt1:
  SEED 0, "e2e_jt1"
  lda #$0002
  bra jt_done
jt2:
  SEED 0, "e2e_jt2"
  lda #$0004
  bra jt_done
jt3:
  GAP 0, "e2e_jt3"
  lda #$0008
  jmp jt_done
jt_done:
  clc
  adc z:jsum
  sta z:jsum
  ; JSR (abs,X)
  lda z:frame
  and #$0002
  tax
  jsr (.loword(js_tab),x)
  ; RTS to an address taken from a table
  lda z:frame
  and #$0002
  tax
  lda f:rt_tab,x
  pha
  rts
rt0:
  SEED 0, "e2e_rt0"
  inc z:jsum
  bra rt_done
rt1:
  SEED 0, "e2e_rt1"
  dec z:jsum
rt_done:
  ; RTL into bank $81, which comes back with JML
  sep #$20
  .a8
  lda #^b81_rtl_target
  pha
  rep #$20
  .a16
  lda #.loword(b81_rtl_target - 1)
  pha
  rtl
b81_back:
  ; RTI to a routine in 8-bit accumulator mode: the pushed status byte sets the mode
  phk
  pea .loword(jr_rti_m1)
  sep #$20
  .a8
  php
  rep #$20
  .a16
  rti
jr_rti_m1:
  SEED 1, "e2e_rti_m1"
  .a8
  lda z:jsum
  eor #$5A
  sta z:jsum
  rep #$20
  .a16
  ; JMP (abs) through a RAM vector chosen by the frame, as the game's frame dispatch does
  lda z:frame
  and #$0001
  beq jv_even
  lda #.loword(jv1)
  bra jv_set
jv_even:
  lda #.loword(jv0)
jv_set:
  sta a:JMPVEC2
  jmp (JMPVEC2)
jv0:
  SEED 0, "e2e_jv0"
  lda #$0100
  bra jv_done
jv1:
  SEED 0, "e2e_jv1"
  lda #$0200
jv_done:
  clc
  adc z:jsum
  sta z:jsum
  ; JML [abs] into bank $81, which returns with RTL to the return address pushed here
  lda #.loword(b81_jml_target)
  sta a:JMLVEC
  lda #^b81_jml_target
  sta a:JMLVEC + 2
  phk
  per jml_ret - 1
  jml [JMLVEC]
jml_ret:
  SEED 0, "e2e_jml_return"
  ; JSL to bank $81 and back
  jsl b81_add
  rts

js0:
  SEED 0, "e2e_js0"
  inc z:jsum
  rts
js1:
  SEED 0, "e2e_js1"
  inc z:jsum
  inc z:jsum
  rts

; ------------------------------------------------------------------------------ mode changes
test_modes:
  ; REP and SEP through all four modes
  sep #$20
  .a8
  lda #$12
  sta z:t0
  sep #$10
  .i8
  ldx #$34
  stx z:t0 + 1
  rep #$20
  .a16
  lda #$1234
  sta z:t1
  rep #$10
  .i16
  ; SEP #$10 drops the high bytes of X and Y
  ldx #$1234
  sep #$10
  .i8
  rep #$10
  .i16
  cpx #$0034
  beq tmo_sep_ok
  lda #60
  jsr note_fail
tmo_sep_ok:
  ; PLP back to the pushed mode
  php
  sep #$30
  .a8
  .i8
  lda #$55
  plp
  SEED 0, "e2e_modes_after_plp"
  .a16
  .i16
  ; PLP into another mode: mode 3 from a status byte pushed in mode 3
  sep #$30
  .a8
  .i8
  php
  rep #$30
  .a16
  .i16
  plp
  SEED 3, "e2e_modes_plp_m3"
  .a8
  .i8
  ldx #$81
  txa
  sta z:t2
  rep #$30
  .a16
  .i16
  ; a gap: PLP into mode 1 continues where the inventory has no case
  sep #$20
  .a8
  php
  rep #$20
  .a16
  plp
  GAP 1, "e2e_modes_plp_m1"
  .a8
  lda #$66
  sta z:t2 + 1
  rep #$20
  .a16
  jmp tmo_resume
tmo_resume:
  SEED 0, "e2e_modes_resume"
  ; XCE into emulation mode, REP #$30 there (no effect), and back
  tsc
  sta z:savesp
  lda #$01F0
  tcs
  sep #$30
  .a8
  .i8
  sec
  xce
  SEED 3, "e2e_modes_emu"
  rep #$30                      ; stays in mode 3
  SEED 3, "e2e_modes_emu_rep30"
  sep #$30                      ; (the static successor of REP #$30 is mode 0: resync here)
  lda #$77
  sta z:t3
  ldx #$FF
  inx                           ; 8-bit: wraps to 0
  stx z:t3 + 1
  ; timer IRQs taken in emulation mode: a loop of 256 passes with interrupts enabled
  lda z:irqc
  sta z:t1
  lda #$91
  sta a:NMI_ENABLE
  cli
tmo_emu_wait:
  nop
  dex
  bne tmo_emu_wait
  sei
  lda #$81
  sta a:NMI_ENABLE
  lda a:IRQ_FLAG
  lda z:irqc
  sec
  sbc z:t1
  sta z:t1                      ; IRQs taken (8 bits)
  clc
  xce                           ; native; the carry holds the old emulation flag (1)
  SEED 3, "e2e_modes_native"
  lda #$00
  rol a
  sta z:t0
  rep #$30
  .a16
  .i16
  lda z:t0
  and #$00FF
  cmp #$0001
  beq tmo_xce_ok
  lda #61
  jsr note_fail
tmo_xce_ok:
  lda z:t3
  cmp #$0077
  beq tmo_emu_ok
  lda #62
  jsr note_fail
tmo_emu_ok:
  lda z:t1
  and #$00FF
  bne tmo_irq_ok
  lda #63
  jsr note_fail
tmo_irq_ok:
  lda z:savesp
  tcs
  rts

; ------------------------------------------------------------------------------ block moves
; While the horizontal timer interrupts on every line: 512 bytes with MVN in mode 0 and with MVP
; in mode 1 (16-bit index registers, MVSRC to MVDST), 128 bytes with MVN in mode 2 and with MVP
; in mode 3 (8-bit index registers, $7f:0000-007f to $7f:0080-00ff), by frame.
MVLOW = $7F0000

test_block_move_irq:
  lda z:frame
  sta f:MVSRC
  sta f:MVLOW
  eor #$FFFF
  sta f:MVSRC + $1FE
  sta f:MVLOW + $7E
  sep #$20
  .a8
  lda z:frame
  and #$01
  beq tbm_dot
  lda #$60
tbm_dot:
  eor #$A0
  sta a:HTIME_L
  lda #$91
  sta a:NMI_ENABLE
  rep #$20
  .a16
  lda z:irqc
  sta z:t0
  lda z:frame
  and #$0003
  asl a
  tax
  cli
  phb
  jmp (.loword(mv_tab),x)
tbm_mvn0:
  SEED 0, "e2e_mvn_m0"
  ldx #.loword(MVSRC)
  ldy #.loword(MVDST)
  lda #$01FF
  mvn #^MVSRC, #^MVDST
  jmp tbm_moved
tbm_mvp1:
  SEED 0, "e2e_mvp_m1"
  sep #$20
  .a8
  lda #$01
  xba
  lda #$FF
  ldx #.loword(MVSRC + $1FF)
  ldy #.loword(MVDST + $1FF)
  mvp #^MVSRC, #^MVDST
  rep #$20
  .a16
  jmp tbm_moved
tbm_mvn2:
  SEED 0, "e2e_mvn_m2"
  sep #$10
  .i8
  ldx #$00
  ldy #$80
  lda #$007F
  mvn #^MVLOW, #^MVLOW
  rep #$10
  .i16
  jmp tbm_moved
tbm_mvp3:
  SEED 0, "e2e_mvp_m3"
  sep #$30
  .a8
  .i8
  lda #$00
  xba
  lda #$7F
  ldx #$7F
  ldy #$FF
  mvp #^MVLOW, #^MVLOW
  rep #$30
  .a16
  .i16
tbm_moved:
  plb
  sei
  sep #$20
  .a8
  lda #$81
  sta a:NMI_ENABLE
  lda a:IRQ_FLAG
  lda #$80
  sta a:HTIME_L
  rep #$20
  .a16
  lda z:irqc
  sec
  sbc z:t0
  sta f:R_MVIRQ
  bne tbm_irq_ok
  lda #70
  jsr note_fail
tbm_irq_ok:
  lda z:frame
  and #$0002
  bne tbm_cmp_low
  ; every 32nd word of the 512 bytes
  ldx #$01FE
tbm_cmp:
  lda f:MVSRC,x
  cmp f:MVDST,x
  beq tbm_cmp_ok
  lda #71
  jsr note_fail
tbm_cmp_ok:
  txa
  sec
  sbc #$0020
  tax
  bpl tbm_cmp
  rts
tbm_cmp_low:
  ; every 16th word of the 128 bytes
  ldx #$007E
tbm_cmpl:
  lda f:MVLOW,x
  cmp f:MVLOW + $80,x
  beq tbm_cmpl_ok
  lda #72
  jsr note_fail
tbm_cmpl_ok:
  txa
  sec
  sbc #$0010
  tax
  bpl tbm_cmpl
  rts

; ------------------------------------------------------------------------------ RAM code
ramcode_copy:
  phb
  ldx #.loword(__RAMCODE_LOAD__)
  ldy #.loword(__RAMCODE_RUN__)
  lda #__RAMCODE_SIZE__ - 1
  mvn #^__RAMCODE_LOAD__, #^__RAMCODE_RUN__
  plb
  rts

test_ramcode:
  ; every 64th frame the routine is copied again, which resets its patched operand
  lda z:frame
  and #$003F
  bne trc_call
  jsr ramcode_copy
trc_call:
  jsl ram_entry
  sta f:R_RAMCODE
  rts

; ------------------------------------------------------------------------------ joypads
test_pad:
  lda z:pad1
  sta f:R_PAD
  ; held B counts, a pressed Start flips the top bit
  bit #PAD_B
  beq tp_no_b
  inc z:padstate
tp_no_b:
  lda z:pad1new
  bit #PAD_START
  beq tp_no_start
  lda z:padstate
  eor #$8000
  sta z:padstate
tp_no_start:
  ; the highest held button chooses a handler; Y's handler is a gap in the inventory
  lda z:pad1
  ldx #$0000
tp_find:
  asl a
  bcs tp_found
  inx
  inx
  cpx #24
  bne tp_find
  rts
tp_found:
  jsr (.loword(pad_tab),x)
  rts

pad_b:
  SEED 0, "e2e_pad_b"
  lda z:padstate
  clc
  adc #$0010
  sta z:padstate
  rts
pad_y:
  GAP 0, "e2e_pad_y"
  lda z:padstate
  eor #$0100
  sta z:padstate
  rts
pad_dir:
  SEED 0, "e2e_pad_dir"
  txa
  clc
  adc z:padstate
  sta z:padstate
  rts
pad_other:
  SEED 0, "e2e_pad_other"
  lda z:padstate
  asl a
  adc #$0000
  sta z:padstate
  rts

; ------------------------------------------------------------------------------ audio ports
; The boot program's protocol: wait for $aa/$bb, then one block to $0200 and a jump there.
.a16
.i16
spc_upload:
  sep #$20
  .a8
su_wait:
  lda a:APU_PORT0
  cmp #$AA
  bne su_wait
  lda a:APU_PORT1
  cmp #$BB
  bne su_wait
  ldx #$0200
  stx a:APU_PORT2
  lda #$01
  sta a:APU_PORT1
  lda #$CC
  sta a:APU_PORT0
su_ack:
  cmp a:APU_PORT0
  bne su_ack
  ldy #$0000
su_byte:
  tyx
  lda f:spc_echo,x
  sta a:APU_PORT1
  tya
  sta a:APU_PORT0
su_echo:
  cmp a:APU_PORT0
  bne su_echo
  iny
  cpy #spc_echo_end - spc_echo
  bne su_byte
  ; start address and a zero block flag, then an index one past the last
  ldx #$0200
  stx a:APU_PORT2
  stz a:APU_PORT1
  tya
  inc a
  sta a:APU_PORT0
su_done:
  cmp a:APU_PORT0
  bne su_done
  rep #$20
  .a16
  rts

; The echo program answers port 0 with port 0 + 1 on port 1.
test_audio:
  sep #$20
  .a8
  lda z:frame
  sta a:APU_PORT0
  inc a
  sta z:t0
  ldx #$0000
ta_poll:
  inx
  cpx #400
  beq ta_timeout
  lda a:APU_PORT1
  cmp z:t0
  bne ta_poll
  rep #$20
  .a16
  txa
  sta f:R_SPCPOLL
  rts
ta_timeout:
  rep #$20
  .a16
  txa
  sta f:R_SPCPOLL
  lda #80
  jsr note_fail
  rts

; ------------------------------------------------------------------------------ picture
ppu_init:
  sep #$20
  .a8
  lda #$01
  sta a:PPU_BGMODE
  stz a:PPU_BG1SC
  lda #$01
  sta a:PPU_BG12NBA
  lda #$11
  sta a:PPU_TM
  lda #$02
  sta a:PPU_OBJSEL
  lda #$80
  sta a:PPU_VMAIN
  rep #$20
  .a16
  ; VRAM to zero: 65,536 bytes from one fixed ROM word
  stz a:PPU_VMADDL
  lda #$1809
  sta a:DMA_CTRL
  lda #.loword(zero_word)
  sta a:DMA_AADR_L
  stz a:DMA_SIZE_L
  sep #$20
  .a8
  lda #^zero_word
  sta a:DMA_ABANK
  lda #$01
  sta a:DMA_ENABLE
  rep #$20
  .a16
  ; tiles at word $1000, a tilemap of tile numbers at 0, colours
  lda #$1000
  sta a:PPU_VMADDL
  DMA1 $1801, .loword(pattern), ^pattern, 512
  stz a:PPU_VMADDL
  DMA1 $1801, .loword(pattern), ^pattern, 2048
  sep #$20
  .a8
  stz a:PPU_CGADD
  rep #$20
  .a16
  DMA1 $2200, .loword(pattern), ^pattern, 512
  ; HDMA channel 6: one byte per entry to $2132 from a table in work RAM
  lda #$3200
  sta a:DMA_CTRL + $60
  lda #.loword(HDMACOL)
  sta a:DMA_AADR_L + $60
  ; channel 7: indirect, two writes to $210d per line, table in ROM, data in bank $7e
  lda #$0D42
  sta a:DMA_CTRL + $70
  lda #.loword(hdma_scroll_tab)
  sta a:DMA_AADR_L + $70
  sep #$20
  .a8
  lda #^HDMACOL
  sta a:DMA_ABANK + $60
  lda #^hdma_scroll_tab
  sta a:DMA_ABANK + $70
  lda #^HDMASCR
  sta a:DMA_INDBANK + $70
  rep #$20
  .a16
  rts

; Block data, pointers' targets, the OAM image and the HDMA tables.
data_init:
  phb
  ldx #.loword(pattern)
  ldy #ABSDATA
  lda #$01FF
  mvn #^pattern, #$7E
  ldx #.loword(pattern + $40)
  ldy #BLKDP
  lda #$0041
  mvn #^pattern, #$7E
  plb
  jsr update_video
  rts

update_video:
  ; sixteen sprites moving with the frame
  ldx #$0000
  lda z:frame
  and #$00FF
  sta z:t0
uv_spr:
  lda z:t0
  sta f:OAMBUF,x
  clc
  adc #$000C
  sta z:t0
  txa
  lsr a
  lsr a
  ora #$2000
  sta f:OAMBUF + 2,x
  inx
  inx
  inx
  inx
  cpx #64
  bne uv_spr
  ; fixed-colour bands: four entries of 48 lines
  sep #$20
  .a8
  ldx #$0000
  lda z:frame
  sta z:t1
uv_col:
  lda #48
  sta f:HDMACOL,x
  lda z:t1
  and #$1F
  ora #$E0
  sta f:HDMACOL + 1,x
  inc z:t1
  inc z:t1
  inx
  inx
  cpx #8
  bne uv_col
  lda #$00
  sta f:HDMACOL,x
  rep #$20
  .a16
  ; scroll values: one word for the first band, eight of the repeated band's 64
  lda z:frame
  sta f:HDMASCR
  ldx #14
uv_scr:
  txa
  clc
  adc z:frame
  sta f:HDMASCR + $10,x
  dex
  dex
  bpl uv_scr
  rts

; ------------------------------------------------------------------------------ checksum
; The five block logs (128 bytes below each top), the block data and the read-backs.
.macro SUMAREA base, bytes
  .local lp
  ldx #bytes - 2
lp:
  asl a
  adc f:base,x
  dex
  dex
  bpl lp
.endmacro

checksum:
  lda #$0000
  clc
  SUMAREA $7E0000 + LOGTOP0 - $7F, 128
  SUMAREA $7E0000 + LOGTOP0 + $100 - $7F, 128
  SUMAREA $7E0000 + LOGTOP0 + $200 - $7F, 128
  SUMAREA $7E0000 + LOGTOP0 + $300 - $7F, 128
  SUMAREA $7E0000 + EMULOG - $7F, 128
  SUMAREA $7E0000 + BLKDP, 64
  SUMAREA ABSLONG - $40, 64
  SUMAREA $7E0000 + READBACK, 96
  SUMAREA $7F0000, 192
  sta f:R_LOGSUM
  sta z:ck
  lda f:R_RUNSUM
  asl a
  adc #$0000
  eor z:ck
  sta f:R_RUNSUM
  rts

; ------------------------------------------------------------------------------ slot crossing
; Code around the boundary of the 1 KiB slots $dc00-$dfff and $e000-$e3ff: a loop whose
; backward branch crosses it, a branch that is the last instruction of a slot with both of its
; successors in the next one, a conditional branch from one chunk into the other, and a BRL to
; a third chunk.
.segment "SLOTX"
.org $80DFC0
.a16
.i16
test_branches:
  bra tb_start
tb_back:
  lda #$0011
  sta z:t1
  bra tb_join
tb_start:
  ldx #$0008
  lda #$0000
tb_loop:
  clc
  adc z:frame
  eor #$1234
  .res $80DFFB - *, $EA         ; NOPs up to the end of the slot
  cpx #$0100                    ; clears the carry for the branch below (X is below it)
tb_last:
  bcc tb_next                   ; $dffe: the last instruction of its slot
tb_next:
  dex
  bne tb_loop                   ; back into the previous slot
  sta z:t0
  lda z:frame
  and #$0001
  beq tb_back                   ; into the previous slot on even frames
  lda #$0022
  sta z:t1
tb_join:
  brl tb_far
tb_return:
  lda z:t0
  eor z:t1
  sta a:ABSDATA + $104
  rts
.reloc

.segment "FAR"
tb_far:
  lda z:t1
  asl a
  sta z:t1
  jmp .loword(tb_return)

; ------------------------------------------------------------------------------ bank-0 stubs
; The vectors point into bank $00; each stub jumps into bank $80 (the same ROM bytes run there
; fast). The NMI, IRQ, BRK and COP stubs run in whatever mode the interrupted code had.
.segment "STUBS"
.a8
.i8
reset:
  SEED0 3, "e2e_reset"
  sei
  clc
  xce
  SEED0 3, "e2e_reset_native"
  rep #$30
  .a16
  .i16
  jml init
.macro STUB name, target
  SEED0 0, name
  SEED0 1, name
  SEED0 2, name
  SEED0 3, name
  jml target
.endmacro
nmi_stub:
  STUB "e2e_nmi_stub", nmi_handler
irq_stub:
  STUB "e2e_irq_stub", irq_handler
brk_stub:
  STUB "e2e_brk_stub", brk_handler
cop_stub:
  STUB "e2e_cop_stub", cop_handler

; The cartridge writes its own header and vectors instead of using VEXA_HEADER, which has no
; BRK and COP vectors of its own and declares slow ROM.
.segment "HEADER"
  .byte "BWK2 E2E TEST CART   "       ; 21 bytes
  .byte $30                           ; fast LoROM
  .byte $00                           ; ROM only
  .byte $0C                           ; 4 MiB
  .byte $00, $01, $00, $00            ; no RAM, region, maker, version
  .word $FFFF, $0000                  ; checksum complement and checksum

.segment "VECTORS"
  ; native mode $ffe0-$ffef (this console uses them in emulation mode too)
  .word 0, 0
  .word .loword(cop_stub)
  .word .loword(brk_stub)
  .word .loword(irq_stub)             ; ABORT
  .word .loword(nmi_stub)
  .word 0
  .word .loword(irq_stub)
  ; emulation mode $fff0-$ffff
  .word 0, 0
  .word .loword(cop_stub)
  .word 0
  .word .loword(irq_stub)
  .word .loword(nmi_stub)
  .word .loword(reset)
  .word .loword(irq_stub)

; ------------------------------------------------------------------------------ bank $81
.segment "CODE81"
.a16
.i16
b81_rtl_target:
  SEED 0, "e2e_b81_rtl_target"
  lda z:jsum
  clc
  adc #$0010
  sta z:jsum
  jml b81_back

b81_jml_target:
  SEED 0, "e2e_b81_jml_target"
  lda z:jsum
  eor #$0800
  sta z:jsum
  rtl

b81_add:
  lda z:jsum
  clc
  adc #$1000
  sta z:jsum
  rtl

; Called from the work-RAM code with A; returns A * 2 + the frame count. Only code in RAM
; calls it, so no static transfer of the ROM code reaches it.
b81_callback:
  SEED 0, "e2e_b81_callback"
  asl a
  clc
  adc z:frame
  rtl

.segment "DATA81"
zero_word:
  .word 0
pattern:
  .repeat 1024, i
    .byte <((i * 37 + 11) ^ (i >> 3))
  .endrepeat
hdma_scroll_tab:
  .byte $40
  .word .loword(HDMASCR)
  .byte $C0
  .word .loword(HDMASCR + $10)
  .byte $00
spc_echo:
  .byte $E4, $F4              ; mov a, $f4   (port 0 from the main CPU)
  .byte $BC                   ; inc a
  .byte $C4, $F5              ; mov $f5, a   (port 1 to the main CPU)
  .byte $E4, $F6              ; mov a, $f6
  .byte $C4, $F7              ; mov $f7, a   (port 2 echoed on port 3)
  .byte $2F, $F5              ; bra $0200
spc_echo_end:

; Runs at $7e:2000 (always on the interpreter): calls back into bank $81 and patches the
; immediate operand of its own ADC.
.segment "RAMCODE"
.a16
.i16
ram_entry:
  lda z:frame
  clc
ram_adc:
  adc #$0001
  jsl b81_callback
  eor #$5555
  sta z:t2
  lda f:ram_adc + 1
  inc a
  sta f:ram_adc + 1
  lda z:t2
  rtl

.segment "TABLES80"
jt_tab:
  .word .loword(jt0), .loword(jt1), .loword(jt2), .loword(jt3)
js_tab:
  .word .loword(js0), .loword(js1)
mv_tab:
  .word .loword(tbm_mvn0), .loword(tbm_mvp1), .loword(tbm_mvn2), .loword(tbm_mvp3)
spin_tab:
  .word .loword(spin_m1), .loword(spin_m3), .loword(spin_m2), .loword(spin_emu)
pad_tab:
  ; B Y Select Start Up Down Left Right A X L R, in the order of the bits from 15 down
  .word .loword(pad_b), .loword(pad_y), .loword(pad_other), .loword(pad_other)
  .word .loword(pad_dir), .loword(pad_dir), .loword(pad_dir), .loword(pad_dir)
  .word .loword(pad_other), .loword(pad_other), .loword(pad_other), .loword(pad_other)
.segment "DATA81"
rt_tab:
  .word .loword(rt0 - 1), .loword(rt1 - 1)

; The end of the table of inventory marks.
.segment "SEEDS"
  .faraddr 0
  .byte 0, 0, 0

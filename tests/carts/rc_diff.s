; Translation test cartridge: every opcode in every register-width mode, for the test that
; runs each instruction once on the interpreter and once as translated code and compares the
; bus cycles and the CPU state, plus small routines for the chunk-level tests (successors
; inside and outside a chunk, calls, width changes, block moves, long loops).
;
; The code is never run from reset; the tests place the CPU at its addresses. Its layout is
; fixed because the inventory rc_diff.inv names the addresses:
;   $00:8000-87FF  all 256 opcodes assembled for mode 0 (16-bit A, 16-bit X/Y)
;   $00:8800-8FFF  the same for mode 1 (8-bit A), $00:9000-97FF mode 2 (8-bit X/Y),
;   $00:9800-9FFF  mode 3 (both 8-bit; also run in emulation mode)
;   Each region is padded with NOPs and ends with an RTS at its last byte.
;   $00:A000-A7FF  routines of the chunk-level tests (labels below, addresses fixed)
;   $40:FFFE       JMP ($1234), whose last operand byte is read at $40:0000
; Branches, jumps and calls in the regions target their own instruction, so that the set of
; translated cases stays inside each region in its own mode.

.include "vexa.inc"

; All 256 opcodes with operands; immediates follow the widths in effect (.a8/.a16/.i8/.i16).
.macro ALL_OPS
  .byte $00, $A5            ; BRK with signature
  ora ($12,x)
  .byte $02, $33            ; COP
  ora $12,s
  tsb $12
  ora $12
  asl $12
  ora [$12]
  php
  ora #$5A
  asl a
  phd
  tsb a:$1234
  ora a:$1234
  asl a:$1234
  ora f:$7E1234

  bpl *
  ora ($12),y
  ora ($12)
  ora ($12,s),y
  trb $12
  ora $12,x
  asl $12,x
  ora [$12],y
  clc
  ora a:$12F8,y
  inc a
  tcs
  trb a:$1234
  ora a:$12F8,x
  asl a:$12F8,x
  ora f:$7E12F8,x

  jsr *
  and ($12,x)
  jsl *
  and $12,s
  bit $12
  and $12
  rol $12
  and [$12]
  plp
  and #$5A
  rol a
  pld
  bit a:$1234
  and a:$1234
  rol a:$1234
  and f:$7E1234

  bmi *
  and ($12),y
  and ($12)
  and ($12,s),y
  bit $12,x
  and $12,x
  rol $12,x
  and [$12],y
  sec
  and a:$12F8,y
  dec a
  tsc
  bit a:$12F8,x
  and a:$12F8,x
  rol a:$12F8,x
  and f:$7E12F8,x

  rti
  eor ($12,x)
  .byte $42, $77            ; WDM
  eor $12,s
  .byte $44, $7E, $7F       ; MVP: destination $7E, source $7F
  eor $12
  lsr $12
  eor [$12]
  pha
  eor #$5A
  lsr a
  phk
  jmp *
  eor a:$1234
  lsr a:$1234
  eor f:$7E1234

  bvc *
  eor ($12),y
  eor ($12)
  eor ($12,s),y
  .byte $54, $7F, $7E       ; MVN: destination $7F, source $7E
  eor $12,x
  lsr $12,x
  eor [$12],y
  cli
  eor a:$12F8,y
  phy
  tcd
  jml *
  eor a:$12F8,x
  lsr a:$12F8,x
  eor f:$7E12F8,x

  rts
  adc ($12,x)
  .byte $62, $34, $12       ; PER
  adc $12,s
  stz $12
  adc $12
  ror $12
  adc [$12]
  pla
  adc #$5A
  ror a
  rtl
  jmp ($1234)
  adc a:$1234
  ror a:$1234
  adc f:$7E1234

  bvs *
  adc ($12),y
  adc ($12)
  adc ($12,s),y
  stz $12,x
  adc $12,x
  ror $12,x
  adc [$12],y
  sei
  adc a:$12F8,y
  ply
  tdc
  jmp ($1234,x)
  adc a:$12F8,x
  ror a:$12F8,x
  adc f:$7E12F8,x

  bra *
  sta ($12,x)
  brl *
  sta $12,s
  sty $12
  sta $12
  stx $12
  sta [$12]
  dey
  bit #$5A
  txa
  phb
  sty a:$1234
  sta a:$1234
  stx a:$1234
  sta f:$7E1234

  bcc *
  sta ($12),y
  sta ($12)
  sta ($12,s),y
  sty $12,x
  sta $12,x
  stx $12,y
  sta [$12],y
  tya
  sta a:$12F8,y
  txs
  txy
  stz a:$1234
  sta a:$12F8,x
  stz a:$12F8,x
  sta f:$7E12F8,x

  ldy #$5A
  lda ($12,x)
  ldx #$5A
  lda $12,s
  ldy $12
  lda $12
  ldx $12
  lda [$12]
  tay
  lda #$5A
  tax
  plb
  ldy a:$1234
  lda a:$1234
  ldx a:$1234
  lda f:$7E1234

  bcs *
  lda ($12),y
  lda ($12)
  lda ($12,s),y
  ldy $12,x
  lda $12,x
  ldx $12,y
  lda [$12],y
  clv
  lda a:$12F8,y
  tsx
  tyx
  ldy a:$12F8,x
  lda a:$12F8,x
  ldx a:$12F8,y
  lda f:$7E12F8,x

  cpy #$5A
  cmp ($12,x)
  .byte $C2, $CF            ; REP of every flag but the widths
  cmp $12,s
  cpy $12
  cmp $12
  dec $12
  cmp [$12]
  iny
  cmp #$5A
  dex
  wai
  cpy a:$1234
  cmp a:$1234
  dec a:$1234
  cmp f:$7E1234

  bne *
  cmp ($12),y
  cmp ($12)
  cmp ($12,s),y
  pei ($12)
  cmp $12,x
  dec $12,x
  cmp [$12],y
  cld
  cmp a:$12F8,y
  phx
  stp
  jml [$1234]
  cmp a:$12F8,x
  dec a:$12F8,x
  cmp f:$7E12F8,x

  cpx #$5A
  sbc ($12,x)
  .byte $E2, $CF            ; SEP of every flag but the widths
  sbc $12,s
  cpx $12
  sbc $12
  inc $12
  sbc [$12]
  inx
  sbc #$5A
  nop
  xba
  cpx a:$1234
  sbc a:$1234
  inc a:$1234
  sbc f:$7E1234

  beq *
  sbc ($12),y
  sbc ($12)
  sbc ($12,s),y
  pea $1234
  sbc $12,x
  inc $12,x
  sbc [$12],y
  sed
  sbc a:$12F8,y
  plx
  xce
  jsr ($1234,x)
  sbc a:$12F8,x
  inc a:$12F8,x
  sbc f:$7E12F8,x

  ; Width changes: each is followed by an RTS, which every mode decodes alike.
  .byte $C2, $30            ; REP #$30
  rts
  .byte $E2, $30            ; SEP #$30
  rts
  .byte $C2, $20            ; REP #$20
  rts
  .byte $E2, $10            ; SEP #$10
  rts
.endmacro

; One region of 2 KiB: the opcodes, NOP padding, an RTS at the last byte.
.macro REGION
  .local start
start:
  ALL_OPS
  .res $07FF - (* - start), $EA
  rts
.endmacro

.segment "DIFF"
.a16
.i16
  REGION                    ; $8000 mode 0
.a8
.i16
  REGION                    ; $8800 mode 1
.a16
.i8
  REGION                    ; $9000 mode 2
.a8
.i8
  REGION                    ; $9800 mode 3

; ---------------------------------------------------------------- chunk-level routines
; Every routine is translated in mode 0 unless said otherwise. Addresses are fixed by .res
; padding so that the inventory and the tests can name them.
.a16
.i16
chunk_start:
  ; $A000: a call into the same chunk, and the routine it calls.
  jsr call_target           ; $A000
  rts                       ; $A003
  .res $10 - (* - chunk_start), $EA
call_target:                ; $A010
  lda #$0001
  rts                       ; $A013
  .res $20 - (* - chunk_start), $EA

  ; $A020: REP #$30 translated in mode 3; the NOP after it only in mode 0 (closure).
.a8
.i8
  rep #$30                  ; $A020 (mode 3)
.a16
.i16
  nop                       ; $A022 (mode 0)
  rts                       ; $A023
  .res $30 - (* - chunk_start), $EA

  ; $A030: one block move within bank $7E, then return.
  .byte $54, $7E, $7E       ; $A030 MVN
  rts                       ; $A033
  .res $40 - (* - chunk_start), $EA

  ; $A040: a counted loop that stays inside the chunk.
loop:
  dex                       ; $A040
  bne loop                  ; $A041
  rts                       ; $A043
  .res $50 - (* - chunk_start), $EA

  ; $A050: loads, stores and arithmetic with a backward branch: a longer run per call.
work:
  lda a:$0100,x             ; $A050
  clc                       ; $A053
  adc #$0003                ; $A054
  sta a:$0200,x             ; $A057
  inx                       ; $A05A
  inx                       ; $A05B
  cpx #$0020                ; $A05C
  bcc work                  ; $A05F
  rts                       ; $A061
  .res $3F0 - (* - chunk_start), $EA

  ; $A3F0: a branch whose target lies in the next slot and whose fall-through lies here.
  beq far_target            ; $A3F0 -> $A412
  nop                       ; $A3F2
  rts                       ; $A3F3
  .res $3FE - (* - chunk_start), $EA
  ; $A3FE: a branch at the end of the slot: target and fall-through both in the next slot.
  bne far_other             ; $A3FE -> $A410
  rts                       ; $A400 (fall-through, next slot)
  .res $410 - (* - chunk_start), $EA
far_other:
  rts                       ; $A410
  nop                       ; $A411
far_target:
  rts                       ; $A412

.segment "CODE"
reset:
  sei
  stp

.segment "BANK40"
  .byte $12                 ; $40:8000, read back as $40:0000 by the wrapping operand
  .res $7FFE - 1, $00
  .byte $6C, $34            ; $40:FFFE JMP ($1234): operand bytes $40:FFFF and $40:0000

VEXA_HEADER "RC DIFF", reset

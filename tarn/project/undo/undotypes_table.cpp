// The names of the undo types, by type (1-916); "$d" takes a number, "%c"
// a bus letter, "%s" the caller's name.
#include "project/undo/undotypes.h"

namespace {

// The position in this array is the type number, so an entry inserted or removed in the middle
// renames every later type and breaks the numbers in KvUndoType, kUndoFamilies,
// Undo_TypeForBusKind and Undo_TypeForTrackControl. Families repeat the same string once per
// member because the lookup is a plain index, and the member's number or letter is worked out from
// the type later. Slot 0 is null so that type 0 means no name. The array has KVUNDO_TYPECOUNT + 1
// = 918 slots, 0 to 917; with fewer entries the last slots would silently be null, while extra
// ones would not compile.
const char16_t* const kUndoTypeNames[KVUNDO_TYPECOUNT + 1] = {
    nullptr,
    u"Marker Name Change",  // 1
    u"Region Name Change",  // 2
    u"Insert Marker",  // 3
    u"Insert Region",  // 4
    u"Delete Marker",  // 5
    u"Delete Region",  // 6
    u"Move Marker",  // 7
    u"Move Region",  // 8
    u"Paste Marker",  // 9
    u"Paste Region",  // 10
    u"Cut Marker",  // 11
    u"Cut Region",  // 12
    u"Time Marker Name Change",  // 13
    u"Insert Time Marker",  // 14
    u"Delete Time Marker",  // 15
    u"Move Time Marker",  // 16
    u"Insert Tempo/Key Change",  // 17
    u"Delete Tempo/Key Change",  // 18
    u"Modify Tempo/Key Change",  // 19
    u"Move Tempo/Key Change",  // 20
    u"Fit to Time",  // 21
    u"Track Name Change",  // 22
    u"Track Color Change",  // 23
    u"Track Replace Media",  // 24
    u"Track Pitch Change",  // 25
    u"Track Type Change",  // 26
    u"Number of Beats",  // 27
    u"Edit Root Note",  // 28
    u"Beatmap Downbeat",  // 29
    u"Beatmap Tempo",  // 30
    u"Stretching Method Change",  // 31
    u"Transient Sensitivity Change",  // 32
    u"Timing Tightness Change",  // 33
    u"Stretch Spacing Change",  // 34
    u"Redetect Beats",  // 35
    u"Insert Stretch Marker",  // 36
    u"Move Stretch Marker",  // 37
    u"Disable Stretch Marker",  // 38
    u"Delete Stretch Marker",  // 39
    u"Enable Stretch Marker",  // 40
    u"Reset Stretch Markers",  // 41
    u"Change Marker Type",  // 42
    u"Preserve Pitch Setting",  // 43
    u"MIDI Voicing",  // 44
    u"MIDI Program Change",  // 45
    u"MIDI Channel Volume",  // 46
    u"MIDI Channel Pan",  // 47
    u"Add Track",  // 48
    u"Record",  // 49
    u"Duplicate Track",  // 50
    u"Delete Track",  // 51
    u"Move Track",  // 52
    u"Paste Track",  // 53
    u"Add Event",  // 54
    u"Cut Event",  // 55
    u"Delete Event",  // 56
    u"Paste Event",  // 57
    u"Move Event",  // 58
    u"Move Events",  // 59
    u"Size Event",  // 60
    u"Split Event",  // 61
    u"Split Events",  // 62
    u"Insert Time",  // 63
    u"Trim Event",  // 64
    u"Trim Events",  // 65
    u"Join Events",  // 66
    u"Fade Events",  // 67
    u"Draw Event",  // 68
    u"Paint Event",  // 69
    u"Erase Event",  // 70
    u"Event Offset Change",  // 71
    u"Snap Offset Change",  // 72
    u"Event Fade Change",  // 73
    u"Event Properties Change",  // 74
    u"Event Switches Change",  // 75
    u"Event Pitch Change",  // 76
    u"Event Video Synchronize",  // 77
    u"Command Comment Change",  // 78
    u"Command Properties Change",  // 79
    u"Command Type Change",  // 80
    u"Command Parameter Change",  // 81
    u"Insert Command",  // 82
    u"Delete Command",  // 83
    u"Move Command",  // 84
    u"Audio CD Layout Item Name Change",  // 85
    u"Insert Audio CD Layout Item",  // 86
    u"Delete Audio CD Layout Item",  // 87
    u"Move Audio CD Layout Item",  // 88
    u"Edit Envelope",  // 89
    u"Insert Track Envelope",  // 90
    u"Insert Track Envelopes",  // 91
    u"Delete Track Envelope",  // 92
    u"Delete Track Envelopes",  // 93
    u"Modify Track FX Automation",  // 94
    u"Track Bus Assignment Change",  // 95
    u"Track Send (FX) Pre/Post Change",  // 96
    u"Track Send (Bus) Pre/Post Change",  // 97
    u"Track Volume Level Change",  // 98
    u"Track Pan Level Change",  // 99
    u"Track Pan Type Change",  // 100
    u"Track Surround Pan Position",  // 101
    u"Track Surround Pan Center",  // 102
    u"Track Surround Pan Smoothness",  // 103
    u"Track Surround Pan Speaker Mutes",  // 104
    u"Track Send (FX $d) Level Change",  // 105
    u"Track Send (FX $d) Level Change",  // 106
    u"Track Send (FX $d) Level Change",  // 107
    u"Track Send (FX $d) Level Change",  // 108
    u"Track Send (FX $d) Level Change",  // 109
    u"Track Send (FX $d) Level Change",  // 110
    u"Track Send (FX $d) Level Change",  // 111
    u"Track Send (FX $d) Level Change",  // 112
    u"Track Send (FX $d) Level Change",  // 113
    u"Track Send (FX $d) Level Change",  // 114
    u"Track Send (FX $d) Level Change",  // 115
    u"Track Send (FX $d) Level Change",  // 116
    u"Track Send (FX $d) Level Change",  // 117
    u"Track Send (FX $d) Level Change",  // 118
    u"Track Send (FX $d) Level Change",  // 119
    u"Track Send (FX $d) Level Change",  // 120
    u"Track Send (FX $d) Level Change",  // 121
    u"Track Send (FX $d) Level Change",  // 122
    u"Track Send (FX $d) Level Change",  // 123
    u"Track Send (FX $d) Level Change",  // 124
    u"Track Send (FX $d) Level Change",  // 125
    u"Track Send (FX $d) Level Change",  // 126
    u"Track Send (FX $d) Level Change",  // 127
    u"Track Send (FX $d) Level Change",  // 128
    u"Track Send (FX $d) Level Change",  // 129
    u"Track Send (FX $d) Level Change",  // 130
    u"Track Send (FX $d) Level Change",  // 131
    u"Track Send (FX $d) Level Change",  // 132
    u"Track Send (FX $d) Level Change",  // 133
    u"Track Send (FX $d) Level Change",  // 134
    u"Track Send (FX $d) Level Change",  // 135
    u"Track Send (FX $d) Level Change",  // 136
    u"Track Send (Bus %c) Level Change",  // 137
    u"Track Send (Bus %c) Level Change",  // 138
    u"Track Send (Bus %c) Level Change",  // 139
    u"Track Send (Bus %c) Level Change",  // 140
    u"Track Send (Bus %c) Level Change",  // 141
    u"Track Send (Bus %c) Level Change",  // 142
    u"Track Send (Bus %c) Level Change",  // 143
    u"Track Send (Bus %c) Level Change",  // 144
    u"Track Send (Bus %c) Level Change",  // 145
    u"Track Send (Bus %c) Level Change",  // 146
    u"Track Send (Bus %c) Level Change",  // 147
    u"Track Send (Bus %c) Level Change",  // 148
    u"Track Send (Bus %c) Level Change",  // 149
    u"Track Send (Bus %c) Level Change",  // 150
    u"Track Send (Bus %c) Level Change",  // 151
    u"Track Send (Bus %c) Level Change",  // 152
    u"Track Send (Bus %c) Level Change",  // 153
    u"Track Send (Bus %c) Level Change",  // 154
    u"Track Send (Bus %c) Level Change",  // 155
    u"Track Send (Bus %c) Level Change",  // 156
    u"Track Send (Bus %c) Level Change",  // 157
    u"Track Send (Bus %c) Level Change",  // 158
    u"Track Send (Bus %c) Level Change",  // 159
    u"Track Send (Bus %c) Level Change",  // 160
    u"Track Send (Bus %c) Level Change",  // 161
    u"Track Send (Bus %c) Level Change",  // 162
    u"Assignable FX Pan Change",  // 163
    u"Assignable FX Pan Change",  // 164
    u"Assignable FX Pan Change",  // 165
    u"Assignable FX Pan Change",  // 166
    u"Assignable FX Pan Change",  // 167
    u"Assignable FX Pan Change",  // 168
    u"Assignable FX Pan Change",  // 169
    u"Assignable FX Pan Change",  // 170
    u"Assignable FX Pan Change",  // 171
    u"Assignable FX Pan Change",  // 172
    u"Assignable FX Pan Change",  // 173
    u"Assignable FX Pan Change",  // 174
    u"Assignable FX Pan Change",  // 175
    u"Assignable FX Pan Change",  // 176
    u"Assignable FX Pan Change",  // 177
    u"Assignable FX Pan Change",  // 178
    u"Assignable FX Pan Change",  // 179
    u"Assignable FX Pan Change",  // 180
    u"Assignable FX Pan Change",  // 181
    u"Assignable FX Pan Change",  // 182
    u"Assignable FX Pan Change",  // 183
    u"Assignable FX Pan Change",  // 184
    u"Assignable FX Pan Change",  // 185
    u"Assignable FX Pan Change",  // 186
    u"Assignable FX Pan Change",  // 187
    u"Assignable FX Pan Change",  // 188
    u"Assignable FX Pan Change",  // 189
    u"Assignable FX Pan Change",  // 190
    u"Assignable FX Pan Change",  // 191
    u"Assignable FX Pan Change",  // 192
    u"Assignable FX Pan Change",  // 193
    u"Assignable FX Pan Change",  // 194
    u"Bus Pan Change",  // 195
    u"Bus Pan Change",  // 196
    u"Bus Pan Change",  // 197
    u"Bus Pan Change",  // 198
    u"Bus Pan Change",  // 199
    u"Bus Pan Change",  // 200
    u"Bus Pan Change",  // 201
    u"Bus Pan Change",  // 202
    u"Bus Pan Change",  // 203
    u"Bus Pan Change",  // 204
    u"Bus Pan Change",  // 205
    u"Bus Pan Change",  // 206
    u"Bus Pan Change",  // 207
    u"Bus Pan Change",  // 208
    u"Bus Pan Change",  // 209
    u"Bus Pan Change",  // 210
    u"Bus Pan Change",  // 211
    u"Bus Pan Change",  // 212
    u"Bus Pan Change",  // 213
    u"Bus Pan Change",  // 214
    u"Bus Pan Change",  // 215
    u"Bus Pan Change",  // 216
    u"Bus Pan Change",  // 217
    u"Bus Pan Change",  // 218
    u"Bus Pan Change",  // 219
    u"Bus Pan Change",  // 220
    u"Assignable FX Pan Type Change",  // 221
    u"Assignable FX Pan Type Change",  // 222
    u"Assignable FX Pan Type Change",  // 223
    u"Assignable FX Pan Type Change",  // 224
    u"Assignable FX Pan Type Change",  // 225
    u"Assignable FX Pan Type Change",  // 226
    u"Assignable FX Pan Type Change",  // 227
    u"Assignable FX Pan Type Change",  // 228
    u"Assignable FX Pan Type Change",  // 229
    u"Assignable FX Pan Type Change",  // 230
    u"Assignable FX Pan Type Change",  // 231
    u"Assignable FX Pan Type Change",  // 232
    u"Assignable FX Pan Type Change",  // 233
    u"Assignable FX Pan Type Change",  // 234
    u"Assignable FX Pan Type Change",  // 235
    u"Assignable FX Pan Type Change",  // 236
    u"Assignable FX Pan Type Change",  // 237
    u"Assignable FX Pan Type Change",  // 238
    u"Assignable FX Pan Type Change",  // 239
    u"Assignable FX Pan Type Change",  // 240
    u"Assignable FX Pan Type Change",  // 241
    u"Assignable FX Pan Type Change",  // 242
    u"Assignable FX Pan Type Change",  // 243
    u"Assignable FX Pan Type Change",  // 244
    u"Assignable FX Pan Type Change",  // 245
    u"Assignable FX Pan Type Change",  // 246
    u"Assignable FX Pan Type Change",  // 247
    u"Assignable FX Pan Type Change",  // 248
    u"Assignable FX Pan Type Change",  // 249
    u"Assignable FX Pan Type Change",  // 250
    u"Assignable FX Pan Type Change",  // 251
    u"Assignable FX Pan Type Change",  // 252
    u"Bus Pan Type Change",  // 253
    u"Bus Pan Type Change",  // 254
    u"Bus Pan Type Change",  // 255
    u"Bus Pan Type Change",  // 256
    u"Bus Pan Type Change",  // 257
    u"Bus Pan Type Change",  // 258
    u"Bus Pan Type Change",  // 259
    u"Bus Pan Type Change",  // 260
    u"Bus Pan Type Change",  // 261
    u"Bus Pan Type Change",  // 262
    u"Bus Pan Type Change",  // 263
    u"Bus Pan Type Change",  // 264
    u"Bus Pan Type Change",  // 265
    u"Bus Pan Type Change",  // 266
    u"Bus Pan Type Change",  // 267
    u"Bus Pan Type Change",  // 268
    u"Bus Pan Type Change",  // 269
    u"Bus Pan Type Change",  // 270
    u"Bus Pan Type Change",  // 271
    u"Bus Pan Type Change",  // 272
    u"Bus Pan Type Change",  // 273
    u"Bus Pan Type Change",  // 274
    u"Bus Pan Type Change",  // 275
    u"Bus Pan Type Change",  // 276
    u"Bus Pan Type Change",  // 277
    u"Bus Pan Type Change",  // 278
    u"Project Properties Change",  // 279
    u"Change Default Groove for New Tracks",  // 280
    u"Insert Bus",  // 281
    u"Master Level Change",  // 282
    u"Bus %c Level Change",  // 283
    u"Bus %c Level Change",  // 284
    u"Bus %c Level Change",  // 285
    u"Bus %c Level Change",  // 286
    u"Bus %c Level Change",  // 287
    u"Bus %c Level Change",  // 288
    u"Bus %c Level Change",  // 289
    u"Bus %c Level Change",  // 290
    u"Bus %c Level Change",  // 291
    u"Bus %c Level Change",  // 292
    u"Bus %c Level Change",  // 293
    u"Bus %c Level Change",  // 294
    u"Bus %c Level Change",  // 295
    u"Bus %c Level Change",  // 296
    u"Bus %c Level Change",  // 297
    u"Bus %c Level Change",  // 298
    u"Bus %c Level Change",  // 299
    u"Bus %c Level Change",  // 300
    u"Bus %c Level Change",  // 301
    u"Bus %c Level Change",  // 302
    u"Bus %c Level Change",  // 303
    u"Bus %c Level Change",  // 304
    u"Bus %c Level Change",  // 305
    u"Bus %c Level Change",  // 306
    u"Bus %c Level Change",  // 307
    u"Bus %c Level Change",  // 308
    u"Master FX Name Change",  // 309
    u"Bus %c Name Change",  // 310
    u"Bus %c Name Change",  // 311
    u"Bus %c Name Change",  // 312
    u"Bus %c Name Change",  // 313
    u"Bus %c Name Change",  // 314
    u"Bus %c Name Change",  // 315
    u"Bus %c Name Change",  // 316
    u"Bus %c Name Change",  // 317
    u"Bus %c Name Change",  // 318
    u"Bus %c Name Change",  // 319
    u"Bus %c Name Change",  // 320
    u"Bus %c Name Change",  // 321
    u"Bus %c Name Change",  // 322
    u"Bus %c Name Change",  // 323
    u"Bus %c Name Change",  // 324
    u"Bus %c Name Change",  // 325
    u"Bus %c Name Change",  // 326
    u"Bus %c Name Change",  // 327
    u"Bus %c Name Change",  // 328
    u"Bus %c Name Change",  // 329
    u"Bus %c Name Change",  // 330
    u"Bus %c Name Change",  // 331
    u"Bus %c Name Change",  // 332
    u"Bus %c Name Change",  // 333
    u"Bus %c Name Change",  // 334
    u"Bus %c Name Change",  // 335
    u"Mixer Routing",  // 336
    u"Bus Channels Change",  // 337
    u"Delete Selected Mixer Buses",  // 338
    u"Master FX Chain Change",  // 339
    u"Bus %c FX Chain Change",  // 340
    u"Bus %c FX Chain Change",  // 341
    u"Bus %c FX Chain Change",  // 342
    u"Bus %c FX Chain Change",  // 343
    u"Bus %c FX Chain Change",  // 344
    u"Bus %c FX Chain Change",  // 345
    u"Bus %c FX Chain Change",  // 346
    u"Bus %c FX Chain Change",  // 347
    u"Bus %c FX Chain Change",  // 348
    u"Bus %c FX Chain Change",  // 349
    u"Bus %c FX Chain Change",  // 350
    u"Bus %c FX Chain Change",  // 351
    u"Bus %c FX Chain Change",  // 352
    u"Bus %c FX Chain Change",  // 353
    u"Bus %c FX Chain Change",  // 354
    u"Bus %c FX Chain Change",  // 355
    u"Bus %c FX Chain Change",  // 356
    u"Bus %c FX Chain Change",  // 357
    u"Bus %c FX Chain Change",  // 358
    u"Bus %c FX Chain Change",  // 359
    u"Bus %c FX Chain Change",  // 360
    u"Bus %c FX Chain Change",  // 361
    u"Bus %c FX Chain Change",  // 362
    u"Bus %c FX Chain Change",  // 363
    u"Bus %c FX Chain Change",  // 364
    u"Bus %c FX Chain Change",  // 365
    u"Master FX Change",  // 366
    u"Bus %c FX Change",  // 367
    u"Bus %c FX Change",  // 368
    u"Bus %c FX Change",  // 369
    u"Bus %c FX Change",  // 370
    u"Bus %c FX Change",  // 371
    u"Bus %c FX Change",  // 372
    u"Bus %c FX Change",  // 373
    u"Bus %c FX Change",  // 374
    u"Bus %c FX Change",  // 375
    u"Bus %c FX Change",  // 376
    u"Bus %c FX Change",  // 377
    u"Bus %c FX Change",  // 378
    u"Bus %c FX Change",  // 379
    u"Bus %c FX Change",  // 380
    u"Bus %c FX Change",  // 381
    u"Bus %c FX Change",  // 382
    u"Bus %c FX Change",  // 383
    u"Bus %c FX Change",  // 384
    u"Bus %c FX Change",  // 385
    u"Bus %c FX Change",  // 386
    u"Bus %c FX Change",  // 387
    u"Bus %c FX Change",  // 388
    u"Bus %c FX Change",  // 389
    u"Bus %c FX Change",  // 390
    u"Bus %c FX Change",  // 391
    u"Bus %c FX Change",  // 392
    u"Master FX Preset Change",  // 393
    u"Bus %c FX Preset Change",  // 394
    u"Bus %c FX Preset Change",  // 395
    u"Bus %c FX Preset Change",  // 396
    u"Bus %c FX Preset Change",  // 397
    u"Bus %c FX Preset Change",  // 398
    u"Bus %c FX Preset Change",  // 399
    u"Bus %c FX Preset Change",  // 400
    u"Bus %c FX Preset Change",  // 401
    u"Bus %c FX Preset Change",  // 402
    u"Bus %c FX Preset Change",  // 403
    u"Bus %c FX Preset Change",  // 404
    u"Bus %c FX Preset Change",  // 405
    u"Bus %c FX Preset Change",  // 406
    u"Bus %c FX Preset Change",  // 407
    u"Bus %c FX Preset Change",  // 408
    u"Bus %c FX Preset Change",  // 409
    u"Bus %c FX Preset Change",  // 410
    u"Bus %c FX Preset Change",  // 411
    u"Bus %c FX Preset Change",  // 412
    u"Bus %c FX Preset Change",  // 413
    u"Bus %c FX Preset Change",  // 414
    u"Bus %c FX Preset Change",  // 415
    u"Bus %c FX Preset Change",  // 416
    u"Bus %c FX Preset Change",  // 417
    u"Bus %c FX Preset Change",  // 418
    u"Bus %c FX Preset Change",  // 419
    u"Master FX Bypass/Enable",  // 420
    u"Bus %c FX Bypass/Enable",  // 421
    u"Bus %c FX Bypass/Enable",  // 422
    u"Bus %c FX Bypass/Enable",  // 423
    u"Bus %c FX Bypass/Enable",  // 424
    u"Bus %c FX Bypass/Enable",  // 425
    u"Bus %c FX Bypass/Enable",  // 426
    u"Bus %c FX Bypass/Enable",  // 427
    u"Bus %c FX Bypass/Enable",  // 428
    u"Bus %c FX Bypass/Enable",  // 429
    u"Bus %c FX Bypass/Enable",  // 430
    u"Bus %c FX Bypass/Enable",  // 431
    u"Bus %c FX Bypass/Enable",  // 432
    u"Bus %c FX Bypass/Enable",  // 433
    u"Bus %c FX Bypass/Enable",  // 434
    u"Bus %c FX Bypass/Enable",  // 435
    u"Bus %c FX Bypass/Enable",  // 436
    u"Bus %c FX Bypass/Enable",  // 437
    u"Bus %c FX Bypass/Enable",  // 438
    u"Bus %c FX Bypass/Enable",  // 439
    u"Bus %c FX Bypass/Enable",  // 440
    u"Bus %c FX Bypass/Enable",  // 441
    u"Bus %c FX Bypass/Enable",  // 442
    u"Bus %c FX Bypass/Enable",  // 443
    u"Bus %c FX Bypass/Enable",  // 444
    u"Bus %c FX Bypass/Enable",  // 445
    u"Bus %c FX Bypass/Enable",  // 446
    u"Insert Assignable FX",  // 447
    u"Remove Assignable FX",  // 448
    u"Assignable FX $d Level Change",  // 449
    u"Assignable FX $d Level Change",  // 450
    u"Assignable FX $d Level Change",  // 451
    u"Assignable FX $d Level Change",  // 452
    u"Assignable FX $d Level Change",  // 453
    u"Assignable FX $d Level Change",  // 454
    u"Assignable FX $d Level Change",  // 455
    u"Assignable FX $d Level Change",  // 456
    u"Assignable FX $d Level Change",  // 457
    u"Assignable FX $d Level Change",  // 458
    u"Assignable FX $d Level Change",  // 459
    u"Assignable FX $d Level Change",  // 460
    u"Assignable FX $d Level Change",  // 461
    u"Assignable FX $d Level Change",  // 462
    u"Assignable FX $d Level Change",  // 463
    u"Assignable FX $d Level Change",  // 464
    u"Assignable FX $d Level Change",  // 465
    u"Assignable FX $d Level Change",  // 466
    u"Assignable FX $d Level Change",  // 467
    u"Assignable FX $d Level Change",  // 468
    u"Assignable FX $d Level Change",  // 469
    u"Assignable FX $d Level Change",  // 470
    u"Assignable FX $d Level Change",  // 471
    u"Assignable FX $d Level Change",  // 472
    u"Assignable FX $d Level Change",  // 473
    u"Assignable FX $d Level Change",  // 474
    u"Assignable FX $d Level Change",  // 475
    u"Assignable FX $d Level Change",  // 476
    u"Assignable FX $d Level Change",  // 477
    u"Assignable FX $d Level Change",  // 478
    u"Assignable FX $d Level Change",  // 479
    u"Assignable FX $d Level Change",  // 480
    u"Assignable FX $d Input Level Change",  // 481
    u"Assignable FX $d Input Level Change",  // 482
    u"Assignable FX $d Input Level Change",  // 483
    u"Assignable FX $d Input Level Change",  // 484
    u"Assignable FX $d Input Level Change",  // 485
    u"Assignable FX $d Input Level Change",  // 486
    u"Assignable FX $d Input Level Change",  // 487
    u"Assignable FX $d Input Level Change",  // 488
    u"Assignable FX $d Input Level Change",  // 489
    u"Assignable FX $d Input Level Change",  // 490
    u"Assignable FX $d Input Level Change",  // 491
    u"Assignable FX $d Input Level Change",  // 492
    u"Assignable FX $d Input Level Change",  // 493
    u"Assignable FX $d Input Level Change",  // 494
    u"Assignable FX $d Input Level Change",  // 495
    u"Assignable FX $d Input Level Change",  // 496
    u"Assignable FX $d Input Level Change",  // 497
    u"Assignable FX $d Input Level Change",  // 498
    u"Assignable FX $d Input Level Change",  // 499
    u"Assignable FX $d Input Level Change",  // 500
    u"Assignable FX $d Input Level Change",  // 501
    u"Assignable FX $d Input Level Change",  // 502
    u"Assignable FX $d Input Level Change",  // 503
    u"Assignable FX $d Input Level Change",  // 504
    u"Assignable FX $d Input Level Change",  // 505
    u"Assignable FX $d Input Level Change",  // 506
    u"Assignable FX $d Input Level Change",  // 507
    u"Assignable FX $d Input Level Change",  // 508
    u"Assignable FX $d Input Level Change",  // 509
    u"Assignable FX $d Input Level Change",  // 510
    u"Assignable FX $d Input Level Change",  // 511
    u"Assignable FX $d Input Level Change",  // 512
    u"Assignable FX $d Name Change",  // 513
    u"Assignable FX $d Name Change",  // 514
    u"Assignable FX $d Name Change",  // 515
    u"Assignable FX $d Name Change",  // 516
    u"Assignable FX $d Name Change",  // 517
    u"Assignable FX $d Name Change",  // 518
    u"Assignable FX $d Name Change",  // 519
    u"Assignable FX $d Name Change",  // 520
    u"Assignable FX $d Name Change",  // 521
    u"Assignable FX $d Name Change",  // 522
    u"Assignable FX $d Name Change",  // 523
    u"Assignable FX $d Name Change",  // 524
    u"Assignable FX $d Name Change",  // 525
    u"Assignable FX $d Name Change",  // 526
    u"Assignable FX $d Name Change",  // 527
    u"Assignable FX $d Name Change",  // 528
    u"Assignable FX $d Name Change",  // 529
    u"Assignable FX $d Name Change",  // 530
    u"Assignable FX $d Name Change",  // 531
    u"Assignable FX $d Name Change",  // 532
    u"Assignable FX $d Name Change",  // 533
    u"Assignable FX $d Name Change",  // 534
    u"Assignable FX $d Name Change",  // 535
    u"Assignable FX $d Name Change",  // 536
    u"Assignable FX $d Name Change",  // 537
    u"Assignable FX $d Name Change",  // 538
    u"Assignable FX $d Name Change",  // 539
    u"Assignable FX $d Name Change",  // 540
    u"Assignable FX $d Name Change",  // 541
    u"Assignable FX $d Name Change",  // 542
    u"Assignable FX $d Name Change",  // 543
    u"Assignable FX $d Name Change",  // 544
    u"Assignable FX $d FX Chain Change",  // 545
    u"Assignable FX $d FX Chain Change",  // 546
    u"Assignable FX $d FX Chain Change",  // 547
    u"Assignable FX $d FX Chain Change",  // 548
    u"Assignable FX $d FX Chain Change",  // 549
    u"Assignable FX $d FX Chain Change",  // 550
    u"Assignable FX $d FX Chain Change",  // 551
    u"Assignable FX $d FX Chain Change",  // 552
    u"Assignable FX $d FX Chain Change",  // 553
    u"Assignable FX $d FX Chain Change",  // 554
    u"Assignable FX $d FX Chain Change",  // 555
    u"Assignable FX $d FX Chain Change",  // 556
    u"Assignable FX $d FX Chain Change",  // 557
    u"Assignable FX $d FX Chain Change",  // 558
    u"Assignable FX $d FX Chain Change",  // 559
    u"Assignable FX $d FX Chain Change",  // 560
    u"Assignable FX $d FX Chain Change",  // 561
    u"Assignable FX $d FX Chain Change",  // 562
    u"Assignable FX $d FX Chain Change",  // 563
    u"Assignable FX $d FX Chain Change",  // 564
    u"Assignable FX $d FX Chain Change",  // 565
    u"Assignable FX $d FX Chain Change",  // 566
    u"Assignable FX $d FX Chain Change",  // 567
    u"Assignable FX $d FX Chain Change",  // 568
    u"Assignable FX $d FX Chain Change",  // 569
    u"Assignable FX $d FX Chain Change",  // 570
    u"Assignable FX $d FX Chain Change",  // 571
    u"Assignable FX $d FX Chain Change",  // 572
    u"Assignable FX $d FX Chain Change",  // 573
    u"Assignable FX $d FX Chain Change",  // 574
    u"Assignable FX $d FX Chain Change",  // 575
    u"Assignable FX $d FX Chain Change",  // 576
    u"Assignable FX $d FX Change",  // 577
    u"Assignable FX $d FX Change",  // 578
    u"Assignable FX $d FX Change",  // 579
    u"Assignable FX $d FX Change",  // 580
    u"Assignable FX $d FX Change",  // 581
    u"Assignable FX $d FX Change",  // 582
    u"Assignable FX $d FX Change",  // 583
    u"Assignable FX $d FX Change",  // 584
    u"Assignable FX $d FX Change",  // 585
    u"Assignable FX $d FX Change",  // 586
    u"Assignable FX $d FX Change",  // 587
    u"Assignable FX $d FX Change",  // 588
    u"Assignable FX $d FX Change",  // 589
    u"Assignable FX $d FX Change",  // 590
    u"Assignable FX $d FX Change",  // 591
    u"Assignable FX $d FX Change",  // 592
    u"Assignable FX $d FX Change",  // 593
    u"Assignable FX $d FX Change",  // 594
    u"Assignable FX $d FX Change",  // 595
    u"Assignable FX $d FX Change",  // 596
    u"Assignable FX $d FX Change",  // 597
    u"Assignable FX $d FX Change",  // 598
    u"Assignable FX $d FX Change",  // 599
    u"Assignable FX $d FX Change",  // 600
    u"Assignable FX $d FX Change",  // 601
    u"Assignable FX $d FX Change",  // 602
    u"Assignable FX $d FX Change",  // 603
    u"Assignable FX $d FX Change",  // 604
    u"Assignable FX $d FX Change",  // 605
    u"Assignable FX $d FX Change",  // 606
    u"Assignable FX $d FX Change",  // 607
    u"Assignable FX $d FX Change",  // 608
    u"Assignable FX $d FX Preset Change",  // 609
    u"Assignable FX $d FX Preset Change",  // 610
    u"Assignable FX $d FX Preset Change",  // 611
    u"Assignable FX $d FX Preset Change",  // 612
    u"Assignable FX $d FX Preset Change",  // 613
    u"Assignable FX $d FX Preset Change",  // 614
    u"Assignable FX $d FX Preset Change",  // 615
    u"Assignable FX $d FX Preset Change",  // 616
    u"Assignable FX $d FX Preset Change",  // 617
    u"Assignable FX $d FX Preset Change",  // 618
    u"Assignable FX $d FX Preset Change",  // 619
    u"Assignable FX $d FX Preset Change",  // 620
    u"Assignable FX $d FX Preset Change",  // 621
    u"Assignable FX $d FX Preset Change",  // 622
    u"Assignable FX $d FX Preset Change",  // 623
    u"Assignable FX $d FX Preset Change",  // 624
    u"Assignable FX $d FX Preset Change",  // 625
    u"Assignable FX $d FX Preset Change",  // 626
    u"Assignable FX $d FX Preset Change",  // 627
    u"Assignable FX $d FX Preset Change",  // 628
    u"Assignable FX $d FX Preset Change",  // 629
    u"Assignable FX $d FX Preset Change",  // 630
    u"Assignable FX $d FX Preset Change",  // 631
    u"Assignable FX $d FX Preset Change",  // 632
    u"Assignable FX $d FX Preset Change",  // 633
    u"Assignable FX $d FX Preset Change",  // 634
    u"Assignable FX $d FX Preset Change",  // 635
    u"Assignable FX $d FX Preset Change",  // 636
    u"Assignable FX $d FX Preset Change",  // 637
    u"Assignable FX $d FX Preset Change",  // 638
    u"Assignable FX $d FX Preset Change",  // 639
    u"Assignable FX $d FX Preset Change",  // 640
    u"Assignable FX $d FX Bypass/Enable",  // 641
    u"Assignable FX $d FX Bypass/Enable",  // 642
    u"Assignable FX $d FX Bypass/Enable",  // 643
    u"Assignable FX $d FX Bypass/Enable",  // 644
    u"Assignable FX $d FX Bypass/Enable",  // 645
    u"Assignable FX $d FX Bypass/Enable",  // 646
    u"Assignable FX $d FX Bypass/Enable",  // 647
    u"Assignable FX $d FX Bypass/Enable",  // 648
    u"Assignable FX $d FX Bypass/Enable",  // 649
    u"Assignable FX $d FX Bypass/Enable",  // 650
    u"Assignable FX $d FX Bypass/Enable",  // 651
    u"Assignable FX $d FX Bypass/Enable",  // 652
    u"Assignable FX $d FX Bypass/Enable",  // 653
    u"Assignable FX $d FX Bypass/Enable",  // 654
    u"Assignable FX $d FX Bypass/Enable",  // 655
    u"Assignable FX $d FX Bypass/Enable",  // 656
    u"Assignable FX $d FX Bypass/Enable",  // 657
    u"Assignable FX $d FX Bypass/Enable",  // 658
    u"Assignable FX $d FX Bypass/Enable",  // 659
    u"Assignable FX $d FX Bypass/Enable",  // 660
    u"Assignable FX $d FX Bypass/Enable",  // 661
    u"Assignable FX $d FX Bypass/Enable",  // 662
    u"Assignable FX $d FX Bypass/Enable",  // 663
    u"Assignable FX $d FX Bypass/Enable",  // 664
    u"Assignable FX $d FX Bypass/Enable",  // 665
    u"Assignable FX $d FX Bypass/Enable",  // 666
    u"Assignable FX $d FX Bypass/Enable",  // 667
    u"Assignable FX $d FX Bypass/Enable",  // 668
    u"Assignable FX $d FX Bypass/Enable",  // 669
    u"Assignable FX $d FX Bypass/Enable",  // 670
    u"Assignable FX $d FX Bypass/Enable",  // 671
    u"Assignable FX $d FX Bypass/Enable",  // 672
    u"Insert Soft Synth Bus",  // 673
    u"Remove Soft Synth Bus",  // 674
    u"Soft Synth $d Level Change",  // 675
    u"Soft Synth $d Level Change",  // 676
    u"Soft Synth $d Level Change",  // 677
    u"Soft Synth $d Level Change",  // 678
    u"Soft Synth $d Level Change",  // 679
    u"Soft Synth $d Level Change",  // 680
    u"Soft Synth $d Level Change",  // 681
    u"Soft Synth $d Level Change",  // 682
    u"Soft Synth $d Level Change",  // 683
    u"Soft Synth $d Level Change",  // 684
    u"Soft Synth $d Level Change",  // 685
    u"Soft Synth $d Level Change",  // 686
    u"Soft Synth $d Level Change",  // 687
    u"Soft Synth $d Level Change",  // 688
    u"Soft Synth $d Level Change",  // 689
    u"Soft Synth $d Level Change",  // 690
    u"Soft Synth $d Level Change",  // 691
    u"Soft Synth $d Level Change",  // 692
    u"Soft Synth $d Level Change",  // 693
    u"Soft Synth $d Level Change",  // 694
    u"Soft Synth $d Level Change",  // 695
    u"Soft Synth $d Level Change",  // 696
    u"Soft Synth $d Level Change",  // 697
    u"Soft Synth $d Level Change",  // 698
    u"Soft Synth $d Level Change",  // 699
    u"Soft Synth $d Level Change",  // 700
    u"Soft Synth $d Level Change",  // 701
    u"Soft Synth $d Level Change",  // 702
    u"Soft Synth $d Level Change",  // 703
    u"Soft Synth $d Level Change",  // 704
    u"Soft Synth $d Level Change",  // 705
    u"Soft Synth $d Level Change",  // 706
    u"Soft Synth $d Name Change",  // 707
    u"Soft Synth $d Name Change",  // 708
    u"Soft Synth $d Name Change",  // 709
    u"Soft Synth $d Name Change",  // 710
    u"Soft Synth $d Name Change",  // 711
    u"Soft Synth $d Name Change",  // 712
    u"Soft Synth $d Name Change",  // 713
    u"Soft Synth $d Name Change",  // 714
    u"Soft Synth $d Name Change",  // 715
    u"Soft Synth $d Name Change",  // 716
    u"Soft Synth $d Name Change",  // 717
    u"Soft Synth $d Name Change",  // 718
    u"Soft Synth $d Name Change",  // 719
    u"Soft Synth $d Name Change",  // 720
    u"Soft Synth $d Name Change",  // 721
    u"Soft Synth $d Name Change",  // 722
    u"Soft Synth $d Name Change",  // 723
    u"Soft Synth $d Name Change",  // 724
    u"Soft Synth $d Name Change",  // 725
    u"Soft Synth $d Name Change",  // 726
    u"Soft Synth $d Name Change",  // 727
    u"Soft Synth $d Name Change",  // 728
    u"Soft Synth $d Name Change",  // 729
    u"Soft Synth $d Name Change",  // 730
    u"Soft Synth $d Name Change",  // 731
    u"Soft Synth $d Name Change",  // 732
    u"Soft Synth $d Name Change",  // 733
    u"Soft Synth $d Name Change",  // 734
    u"Soft Synth $d Name Change",  // 735
    u"Soft Synth $d Name Change",  // 736
    u"Soft Synth $d Name Change",  // 737
    u"Soft Synth $d Name Change",  // 738
    u"Soft Synth $d FX Chain Change",  // 739
    u"Soft Synth $d FX Chain Change",  // 740
    u"Soft Synth $d FX Chain Change",  // 741
    u"Soft Synth $d FX Chain Change",  // 742
    u"Soft Synth $d FX Chain Change",  // 743
    u"Soft Synth $d FX Chain Change",  // 744
    u"Soft Synth $d FX Chain Change",  // 745
    u"Soft Synth $d FX Chain Change",  // 746
    u"Soft Synth $d FX Chain Change",  // 747
    u"Soft Synth $d FX Chain Change",  // 748
    u"Soft Synth $d FX Chain Change",  // 749
    u"Soft Synth $d FX Chain Change",  // 750
    u"Soft Synth $d FX Chain Change",  // 751
    u"Soft Synth $d FX Chain Change",  // 752
    u"Soft Synth $d FX Chain Change",  // 753
    u"Soft Synth $d FX Chain Change",  // 754
    u"Soft Synth $d FX Chain Change",  // 755
    u"Soft Synth $d FX Chain Change",  // 756
    u"Soft Synth $d FX Chain Change",  // 757
    u"Soft Synth $d FX Chain Change",  // 758
    u"Soft Synth $d FX Chain Change",  // 759
    u"Soft Synth $d FX Chain Change",  // 760
    u"Soft Synth $d FX Chain Change",  // 761
    u"Soft Synth $d FX Chain Change",  // 762
    u"Soft Synth $d FX Chain Change",  // 763
    u"Soft Synth $d FX Chain Change",  // 764
    u"Soft Synth $d FX Chain Change",  // 765
    u"Soft Synth $d FX Chain Change",  // 766
    u"Soft Synth $d FX Chain Change",  // 767
    u"Soft Synth $d FX Chain Change",  // 768
    u"Soft Synth $d FX Chain Change",  // 769
    u"Soft Synth $d FX Chain Change",  // 770
    u"Soft Synth FX $d FX Change",  // 771
    u"Soft Synth FX $d FX Change",  // 772
    u"Soft Synth FX $d FX Change",  // 773
    u"Soft Synth FX $d FX Change",  // 774
    u"Soft Synth FX $d FX Change",  // 775
    u"Soft Synth FX $d FX Change",  // 776
    u"Soft Synth FX $d FX Change",  // 777
    u"Soft Synth FX $d FX Change",  // 778
    u"Soft Synth FX $d FX Change",  // 779
    u"Soft Synth FX $d FX Change",  // 780
    u"Soft Synth FX $d FX Change",  // 781
    u"Soft Synth FX $d FX Change",  // 782
    u"Soft Synth FX $d FX Change",  // 783
    u"Soft Synth FX $d FX Change",  // 784
    u"Soft Synth FX $d FX Change",  // 785
    u"Soft Synth FX $d FX Change",  // 786
    u"Soft Synth FX $d FX Change",  // 787
    u"Soft Synth FX $d FX Change",  // 788
    u"Soft Synth FX $d FX Change",  // 789
    u"Soft Synth FX $d FX Change",  // 790
    u"Soft Synth FX $d FX Change",  // 791
    u"Soft Synth FX $d FX Change",  // 792
    u"Soft Synth FX $d FX Change",  // 793
    u"Soft Synth FX $d FX Change",  // 794
    u"Soft Synth FX $d FX Change",  // 795
    u"Soft Synth FX $d FX Change",  // 796
    u"Soft Synth FX $d FX Change",  // 797
    u"Soft Synth FX $d FX Change",  // 798
    u"Soft Synth FX $d FX Change",  // 799
    u"Soft Synth FX $d FX Change",  // 800
    u"Soft Synth FX $d FX Change",  // 801
    u"Soft Synth FX $d FX Change",  // 802
    u"Soft Synth $d FX Preset Change",  // 803
    u"Soft Synth $d FX Preset Change",  // 804
    u"Soft Synth $d FX Preset Change",  // 805
    u"Soft Synth $d FX Preset Change",  // 806
    u"Soft Synth $d FX Preset Change",  // 807
    u"Soft Synth $d FX Preset Change",  // 808
    u"Soft Synth $d FX Preset Change",  // 809
    u"Soft Synth $d FX Preset Change",  // 810
    u"Soft Synth $d FX Preset Change",  // 811
    u"Soft Synth $d FX Preset Change",  // 812
    u"Soft Synth $d FX Preset Change",  // 813
    u"Soft Synth $d FX Preset Change",  // 814
    u"Soft Synth $d FX Preset Change",  // 815
    u"Soft Synth $d FX Preset Change",  // 816
    u"Soft Synth $d FX Preset Change",  // 817
    u"Soft Synth $d FX Preset Change",  // 818
    u"Soft Synth $d FX Preset Change",  // 819
    u"Soft Synth $d FX Preset Change",  // 820
    u"Soft Synth $d FX Preset Change",  // 821
    u"Soft Synth $d FX Preset Change",  // 822
    u"Soft Synth $d FX Preset Change",  // 823
    u"Soft Synth $d FX Preset Change",  // 824
    u"Soft Synth $d FX Preset Change",  // 825
    u"Soft Synth $d FX Preset Change",  // 826
    u"Soft Synth $d FX Preset Change",  // 827
    u"Soft Synth $d FX Preset Change",  // 828
    u"Soft Synth $d FX Preset Change",  // 829
    u"Soft Synth $d FX Preset Change",  // 830
    u"Soft Synth $d FX Preset Change",  // 831
    u"Soft Synth $d FX Preset Change",  // 832
    u"Soft Synth $d FX Preset Change",  // 833
    u"Soft Synth $d FX Preset Change",  // 834
    u"Soft Synth $d FX Bypass/Enable",  // 835
    u"Soft Synth $d FX Bypass/Enable",  // 836
    u"Soft Synth $d FX Bypass/Enable",  // 837
    u"Soft Synth $d FX Bypass/Enable",  // 838
    u"Soft Synth $d FX Bypass/Enable",  // 839
    u"Soft Synth $d FX Bypass/Enable",  // 840
    u"Soft Synth $d FX Bypass/Enable",  // 841
    u"Soft Synth $d FX Bypass/Enable",  // 842
    u"Soft Synth $d FX Bypass/Enable",  // 843
    u"Soft Synth $d FX Bypass/Enable",  // 844
    u"Soft Synth $d FX Bypass/Enable",  // 845
    u"Soft Synth $d FX Bypass/Enable",  // 846
    u"Soft Synth $d FX Bypass/Enable",  // 847
    u"Soft Synth $d FX Bypass/Enable",  // 848
    u"Soft Synth $d FX Bypass/Enable",  // 849
    u"Soft Synth $d FX Bypass/Enable",  // 850
    u"Soft Synth $d FX Bypass/Enable",  // 851
    u"Soft Synth $d FX Bypass/Enable",  // 852
    u"Soft Synth $d FX Bypass/Enable",  // 853
    u"Soft Synth $d FX Bypass/Enable",  // 854
    u"Soft Synth $d FX Bypass/Enable",  // 855
    u"Soft Synth $d FX Bypass/Enable",  // 856
    u"Soft Synth $d FX Bypass/Enable",  // 857
    u"Soft Synth $d FX Bypass/Enable",  // 858
    u"Soft Synth $d FX Bypass/Enable",  // 859
    u"Soft Synth $d FX Bypass/Enable",  // 860
    u"Soft Synth $d FX Bypass/Enable",  // 861
    u"Soft Synth $d FX Bypass/Enable",  // 862
    u"Soft Synth $d FX Bypass/Enable",  // 863
    u"Soft Synth $d FX Bypass/Enable",  // 864
    u"Soft Synth $d FX Bypass/Enable",  // 865
    u"Soft Synth $d FX Bypass/Enable",  // 866
    u"Edit Soft Synth",  // 867
    u"Delete Bus Track Envelope",  // 868
    u"Add Bus Track Envelope",  // 869
    u"Edit Bus Track Envelope",  // 870
    u"Bus Pan Type Change",  // 871
    u"Bus Surround Pan Position",  // 872
    u"Bus Surround Pan Center",  // 873
    u"Bus Surround Pan Smoothness",  // 874
    u"Bus Surround Pan Speaker Mutes",  // 875
    u"Track FX Chain Change",  // 876
    u"Track FX Change",  // 877
    u"Track FX Preset Change",  // 878
    u"Track FX Bypass/Enable",  // 879
    u"Remove Unused Media",  // 880
    u"Media Stream Properties Change",  // 881
    u"Media Added to Project",  // 882
    u"Media Removed from Project",  // 883
    u"Media Comment Change %s",  // 884
    u"Import Media from Project %s",  // 885
    u"Paste Cell",  // 886
    u"Add Keyframe",  // 887
    u"Delete Keyframe",  // 888
    u"Change Keyframe Type",  // 889
    u"Move Keyframe",  // 890
    u"Paste Keyframe",  // 891
    u"Media Drop in Tracks",  // 892
    u"Media Drop in Media Pool",  // 893
    u"Add Files",  // 894
    u"Copy Media With Project Save",  // 895
    u"Replace Media File",  // 896
    u"MIDI Edit",  // 897
    u"MIDI Event Delete",  // 898
    u"MIDI Event Insert",  // 899
    u"MIDI Event Move",  // 900
    u"MIDI Event Edit",  // 901
    u"Pan Keyframe",  // 902
    u"Add Groove Event",  // 903
    u"Paint Groove Event",  // 904
    u"Erase Groove Event",  // 905
    u"Add Groove Files",  // 906
    u"Add Grooves to Project",  // 907
    u"Remove Unused Grooves",  // 908
    u"Delete Grooves",  // 909
    u"Rename Groove",  // 910
    u"Replace Groove",  // 911
    u"Import Groove from Track Media",  // 912
    u"Media Drop in Groove Pool",  // 913
    u"Groove Drop in Groove Pool",  // 914
    u"Import Groove from Media",  // 915
    u"Change Groove Length",  // 916
    u"Remove Video",  // 917
};

}  // namespace

// The comparison includes KVUNDO_TYPECOUNT itself because the array has one slot more than that,
// so 917 is the last valid index and 918 gives null. DWORD is unsigned, so no lower check is
// needed: a negative number converted to it becomes huge and gives null too. The result points at
// a string literal, which lives as long as the program and must be neither freed nor changed.
// Placeholders are still in it, for instance "Bus %c Name Change" for 310; UndoType_ComposeName
// fills them in. Callers must expect null, at least for type 0.
LPCWSTR UndoType_String(DWORD type) { return type <= KVUNDO_TYPECOUNT ? kUndoTypeNames[type] : nullptr; }

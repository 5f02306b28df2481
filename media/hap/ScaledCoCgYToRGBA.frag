// Hap Q stores each texel as (Co, Cg, scale, Y) in a DXT5 block: the chroma
// was multiplied by a per-block scale of 1 to 4 before quantisation, kept in
// the blue channel as (scale - 1) * 8 / 255, and centred on 128 / 255.
uniform sampler2D cocgsy_src;

void main()
{
    vec4 cocgsy = texture2D(cocgsy_src, gl_TexCoord[0].st);
    float scale = cocgsy.z * (255.0 / 8.0) + 1.0;
    float co = (cocgsy.x - 128.0 / 255.0) / scale;
    float cg = (cocgsy.y - 128.0 / 255.0) / scale;
    float y = cocgsy.w;
    gl_FragColor = vec4(y + co - cg, y + cg, y - co - cg, 1.0);
}
